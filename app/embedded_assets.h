#pragma once
// The page's assets compiled into the program (generated from ui/dist at build time).

#include "core/assets/asset_table.h"

namespace vellicor::app {

const assets::AssetTable& embedded_assets();

}  // namespace vellicor::app
