#pragma once

#include <string_view>

// The page's files, built into the program (see EmbedAssets.cmake).
namespace page {
extern const std::string_view kIndexHtml;
extern const std::string_view kStyleCss;
extern const std::string_view kAppJs;
extern const std::string_view kVelkitPng;
}  // namespace page
