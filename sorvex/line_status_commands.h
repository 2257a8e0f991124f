// The commands and replies that travel beside the bytes of a serial line
// ("ByteStream" links), and the table through which a reply refers to a list.
#pragma once

#include <cstdint>
#include <span>

namespace LineStatus {

inline constexpr char kReportBaudRate[] = "ReportBaudRate";
inline constexpr char kBaudRateReported[] = "BaudRateReported";
inline constexpr char kReportBaudRatesArray[] = "ReportBaudRatesArray";
inline constexpr char kBaudRatesArrayReported[] = "BaudRatesArrayReported";
inline constexpr char kChangeBaudRate[] = "ChangeBaudRate";
inline constexpr char kBaudRateChanged[] = "BaudRateChanged";
inline constexpr char kReportCpsLimit[] = "Report_CPS_Limit";
inline constexpr char kCpsLimitReported[] = "CPS_LimitReported";
inline constexpr char kReportCpsLimitsArray[] = "Report_CPS_LimitsArray";
inline constexpr char kCpsLimitsArrayReported[] = "CPS_LimitsArrayReported";
inline constexpr char kChangeCpsLimit[] = "Change_CPS_Limit";
inline constexpr char kCpsLimitChanged[] = "CPS_LimitChanged";
inline constexpr char kReportRunTimeMs[] = "Report_RunTimeMS";
inline constexpr char kRunTimeMsReported[] = "RunTimeMS_Reported";
inline constexpr char kBreakOn[] = "BreakOn";
inline constexpr char kBreakOff[] = "BreakOff";
inline constexpr char kBadFrame[] = "BadFrame";
inline constexpr char kClearFifo[] = "ClearFIFO";
inline constexpr char kGo[] = "Go";
inline constexpr char kClearLog[] = "ClearLog";
inline constexpr char kProtectLog[] = "ProtectLog";
inline constexpr char kCommandNotSupported[] = "Command_NOT_Supported";

// A reply that offers a list of selectable values (baud rates, CPS limits) carries
// the list's handle, a small index into a process-wide table, because a command
// value is only 32 bits wide. Handle 0 means "no list".
// The list must stay valid for the whole run; registering the same list again
// gives the same handle. Returns 0 when the table is full.
int RegisterValueList(std::span<const int32_t> values);

// The list behind a handle; empty for 0 or an unknown handle.
std::span<const int32_t> FindValueList(int handle);

}  // namespace LineStatus
