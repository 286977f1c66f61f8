#pragma once
// The page's assets compiled into the program (generated from ui/dist at build time).

#include "app/shell/assets.h"

namespace vellicor {

const shell::AssetTable& embedded_assets();

}  // namespace vellicor
