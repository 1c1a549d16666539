/*
 * Assembles the page from built-in assets by filling placeholders in stages. pageTemplate()
 * completes the script first, then sets it and the style into the HTML. renderPage() fills the
 * nonce last, over the whole assembled text, so a nonce placeholder brought in by the script or
 * style is filled too.
 */
#include "server/page.h"

#include "common/text.h"
#include "controller/service_origin.h"
#include "page/assets.h"
#include "platform/protect.h"

namespace {

// `text` as the inside of a JavaScript string literal that may stand in an HTML script
// element: quotes, backslashes, angle brackets and control characters are escaped.
std::string scriptStringContent(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      appendHex(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string fillPlaceholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  // Inserted values are not scanned again. With "a{{X}}b", the match at 1 copies "a" and the
  // value, then `at` and `done` move to 6, leaving "b" for the tail.
  for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at)) {
    bool replaced = false;
    for (const auto& [placeholder, value] : values) {
      if (text.substr(at).starts_with(placeholder)) {
        out.append(text.substr(done, at - done));
        out.append(value);
        at += placeholder.size();
        done = at;
        replaced = true;
        break;
      }
    }
    // Moving on by one, not two, lets "{{{X}}" still match from its second brace.
    if (!replaced) ++at;
  }
  out.append(text.substr(done));
  return out;
}

std::string pageTemplate() {
  const std::string script = fillPlaceholders(
      page::kAppJs, {{"{{SERVICE_ORIGIN}}", scriptStringContent(serviceOrigin())}});
  return fillPlaceholders(page::kIndexHtml, {{"{{STYLE}}", page::kStyleCss},
                                             {"{{SCRIPT}}", script},
                                             {"{{PROTECTED_FOR}}", kProtectedFor}});
}

std::string renderPage(std::string_view nonce) {
  std::string page = fillPlaceholders(pageTemplate(), {{"{{NONCE}}", nonce}});
  page.shrink_to_fit();  // kept for the whole run
  return page;
}

std::string_view pageIcon() { return page::kVelkitPng; }
