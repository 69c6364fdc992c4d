// One JSON object a line, as kwvctl and kwvsim print them for scripts:
// written by nlohmann-json, keys in the order they are set.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kwv {

using Json = nlohmann::ordered_json;

// A value as one line of JSON, without its line end, always valid JSON in
// valid UTF-8. Every control character of its texts is escaped (DEL and C1
// too), so that the line cannot drive a terminal; a byte that is no UTF-8
// (a file name's, say) stands as the text \xNN, so that it can still be told.
std::string jsonLine(Json value);

}  // namespace kwv
