#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Replaces every occurrence of each placeholder in `text` by its value in one
// left-to-right pass; inserted text is never scanned again.
std::string fillPlaceholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// The page markup with the style sheet and the script inserted, still holding "{{NONCE}}".
// The script's "{{SERVICE_ORIGIN}}" is filled with the service origin before it goes in.
// Not kept: the served page is made from it once per run, and only the page is held.
std::string pageTemplate();

// The page as served: pageTemplate() with every "{{NONCE}}" replaced by `nonce`, holding
// no spare room.
std::string renderPage(std::string_view nonce);

// The page icon, a PNG image.
std::string_view pageIcon();
