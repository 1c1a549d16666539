#pragma once

// A TrayHost for tests: records what the icon sends the shell, and reads each menu the icon
// would show, answering with a chosen command instead of showing it.

#include <windows.h>
// <shellapi.h> needs <windows.h> before it.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tray/tray_win.h"

class RecordingTrayHost final : public TrayHost {
 public:
  struct Notice {
    DWORD message;
    std::wstring tip;
    HWND window;
    UINT flags;
    std::wstring info;  // a balloon's text and title
    std::wstring infoTitle;
  };
  struct MenuItem {
    UINT id;
    std::wstring text;
    bool separator;
    bool disabled;  // separators aside, which some systems report as disabled too
    bool operator==(const MenuItem&) const = default;
    friend void PrintTo(const MenuItem& item, std::ostream* out) {
      *out << "{" << item.id << ", " << testing::PrintToString(item.text)
           << (item.separator ? ", separator" : "") << (item.disabled ? ", disabled" : "") << "}";
    }
  };
  struct ShownMenu {
    int x;
    int y;
    UINT flags;
    HWND owner;
    std::vector<MenuItem> items;
    UINT defaultId;  // -1 as UINT when there is none
  };

  bool notify(DWORD message, const NotifyIconData& data) override {
    notices.push_back({message, data.szTip, data.hWnd, data.uFlags, data.szInfo, data.szInfoTitle});
    if (onNotify) onNotify(message, data);
    return !(message == NIM_ADD && refuseAdd);
  }

  UINT trackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) override {
    ShownMenu shown{x, y, flags, owner, {}, GetMenuDefaultItem(menu, FALSE, 0)};
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      info.dwTypeData = text;
      info.cch = static_cast<UINT>(std::size(text));
      GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
      const bool separator = (info.fType & MFT_SEPARATOR) != 0;
      shown.items.push_back(
          {info.wID, text, separator, !separator && (info.fState & MFS_DISABLED) != 0});
    }
    menus.push_back(std::move(shown));
    return choice;
  }

  // The messages sent, in order.
  std::vector<DWORD> messages() const {
    std::vector<DWORD> sent;
    for (const Notice& notice : notices) sent.push_back(notice.message);
    return sent;
  }

  bool refuseAdd = false;  // NIM_ADD fails
  UINT choice = 0;         // what the user "chooses" in every menu
  std::function<void(DWORD message, const NotifyIconData& data)> onNotify;
  std::vector<Notice> notices;
  std::vector<ShownMenu> menus;
};
