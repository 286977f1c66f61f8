/*
 * Reads the page's picker arguments into options and turns the chosen paths into an answer.
 * Reading never reports an error: anything missing or of the wrong type keeps its default.
 */
#include "app/shell/wire/dialog_options.h"

namespace vellicor::shell {

DialogOpenOptions read_dialog_open_options(const Payload& payload) {
  DialogOpenOptions options;
  // A bytes payload gives null here and so counts as no options.
  const Json* args = std::get_if<Json>(&payload);
  if (args == nullptr || !args->is_object()) return options;
  const auto it = args->find("options");
  if (it == args->end() || !it->is_object()) return options;
  const Json& o = *it;
  if (auto v = o.find("directory"); v != o.end() && v->is_boolean()) options.directory = v->get<bool>();
  if (auto v = o.find("multiple"); v != o.end() && v->is_boolean()) options.multiple = v->get<bool>();
  if (auto v = o.find("title"); v != o.end() && v->is_string()) options.title = v->get<std::string>();
  if (auto v = o.find("defaultPath"); v != o.end() && v->is_string()) options.default_path = v->get<std::string>();
  return options;
}

Answer dialog_open_answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return Answer::null();
  // The flag decides the shape, not the number of paths: one path with multiple set is still an
  // array.
  if (multiple) return Answer::value(Json(paths));
  return Answer::value(Json(paths.front()));
}

}  // namespace vellicor::shell
