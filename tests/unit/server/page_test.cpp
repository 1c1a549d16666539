#include "server/page.h"

#include <gtest/gtest.h>

#include "common/product.h"
#include "controller/service_origin.h"
#include "platform/protect.h"

namespace {

TEST(PageTest, PlaceholdersAreFilledInOnePass) {
  struct Case {
    std::string name;
    std::string text;
    std::string filled;
  };
  const Case cases[] = {
      {"each occurrence", "<{{A}}|{{B}}|{{A}}>", "<1|{{A}}|1>"},
      {"inserted text is not scanned again", "{{B}}", "{{A}}"},
      {"unknown and broken placeholders stay", "{{C}} {{A {A}} {{", "{{C}} {{A {A}} {{"},
      {"adjacent", "{{A}}{{A}}", "11"},
      {"nested braces", "{{{A}}}", "{1}"},
      {"none", "plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fillPlaceholders(c.text, {{"{{A}}", "1"}, {"{{B}}", "{{A}}"}}), c.filled);
  }
}

TEST(PageTest, TemplateHoldsStyleAndScriptButStillTheNonce) {
  const std::string page = pageTemplate();
  EXPECT_EQ(page.find("{{STYLE}}"), std::string::npos);
  EXPECT_EQ(page.find("{{SCRIPT}}"), std::string::npos);
  EXPECT_NE(page.find("<script nonce=\"{{NONCE}}\">"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"icon\" href=\"velkit.png\">"), std::string::npos);
  // The script learns the service's web site from the program it is built into.
  EXPECT_EQ(page.find("{{SERVICE_ORIGIN}}"), std::string::npos);
  EXPECT_NE(page.find("const SITE = \"" + serviceOrigin() + "\";"), std::string::npos);

  // The title the tray knows the app's windows by.
  EXPECT_NE(page.find("<title>" + std::string(kProductName) + "</title>"), std::string::npos);

  // The sign-in screen says whom the sign-in is protected for on this platform.
  EXPECT_NE(page.find(std::string("encrypted for ") + kProtectedFor + " and"), std::string::npos);

  const std::string served = renderPage("0123abcd");
  EXPECT_EQ(served.find("{{NONCE}}"), std::string::npos);
  EXPECT_NE(served.find("<script nonce=\"0123abcd\">"), std::string::npos);
}

}  // namespace
