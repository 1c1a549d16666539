#pragma once

// The service routes the program calls, relative to the service origin.
namespace route {
inline constexpr const char* kTimerPrefix = "/api/v1/mobile/time-tracker/";
inline constexpr const char* kSignInPrefix = "/api/v1/auth/mobile/";

inline constexpr const char* kSendCode = "/api/v1/auth/mobile/email-code/send";
inline constexpr const char* kVerifyCode = "/api/v1/auth/mobile/email-code/verify";
inline constexpr const char* kVerifyTwoFactor = "/api/v1/auth/mobile/two-factor/verify";
inline constexpr const char* kAccounts = "/api/v1/auth/mobile/accounts";
inline constexpr const char* kLogout = "/api/v1/auth/mobile/logout";
inline constexpr const char* kWorkspace = "/api/v1/mobile/time-tracker/workspace";
inline constexpr const char* kEnable = "/api/v1/mobile/time-tracker/enable";
inline constexpr const char* kTimerStart = "/api/v1/mobile/time-tracker/timer/start";
inline constexpr const char* kTimerSwitch = "/api/v1/mobile/time-tracker/timer/switch";
inline constexpr const char* kTimerStop = "/api/v1/mobile/time-tracker/timer/stop";
inline constexpr const char* kTimer = "/api/v1/mobile/time-tracker/timer";

// The only suffixes allowed after kSignInPrefix.
inline constexpr const char* kSignInSuffixes[] = {"accounts", "logout", "email-code/send",
                                                  "email-code/verify", "two-factor/verify"};

// The device name sent with every code verification.
inline constexpr const char* kDeviceName = "Time Tracker Windows";
}  // namespace route
