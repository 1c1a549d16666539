#include <winsock2.h>
// winsock2.h first: the IP Helper headers rely on its types.
#include <iphlpapi.h>
#include <ws2ipdef.h>

#include "platform/network_watch.h"

namespace {

// The system calls back on threads of its own; a notice about an address or an interface
// already there (its lifetimes or settings changed) is not a change.
class WinNetworkWatch final : public NetworkWatch {
 public:
  explicit WinNetworkWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
    if (NotifyUnicastIpAddressChange(AF_UNSPEC, onAddress, this, FALSE, &m_addresses) != NO_ERROR) {
      m_addresses = nullptr;
    }
    if (NotifyIpInterfaceChange(AF_UNSPEC, onInterface, this, FALSE, &m_interfaces) != NO_ERROR) {
      m_interfaces = nullptr;
    }
  }

  // Cancelling waits for a callback that is running.
  ~WinNetworkWatch() override {
    if (m_addresses != nullptr) CancelMibChangeNotify2(m_addresses);
    if (m_interfaces != nullptr) CancelMibChangeNotify2(m_interfaces);
  }

  WinNetworkWatch(const WinNetworkWatch&) = delete;
  WinNetworkWatch& operator=(const WinNetworkWatch&) = delete;

 private:
  static void tell(void* self, MIB_NOTIFICATION_TYPE type) {
    if (type == MibAddInstance || type == MibDeleteInstance) {
      static_cast<WinNetworkWatch*>(self)->m_changed();
    }
  }
  static void WINAPI onAddress(void* self, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE type) {
    tell(self, type);
  }
  static void WINAPI onInterface(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE type) {
    tell(self, type);
  }

  const std::function<void()> m_changed;
  HANDLE m_addresses = nullptr;
  HANDLE m_interfaces = nullptr;
};

}  // namespace

std::unique_ptr<NetworkWatch> watchNetwork(std::function<void()> changed, const std::string&) {
  return std::make_unique<WinNetworkWatch>(std::move(changed));
}
