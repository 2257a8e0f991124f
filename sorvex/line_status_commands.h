// The commands and replies that travel beside the bytes of a serial line
// ("ByteStream" links), and the table through which a reply refers to a list.
#pragma once

#include <cstdint>
#include <span>

namespace LineStatus {

inline constexpr char ReportBaudRate[] = "ReportBaudRate";
inline constexpr char BaudRateReported[] = "BaudRateReported";
inline constexpr char ReportBaudRatesArray[] = "ReportBaudRatesArray";
inline constexpr char BaudRatesArrayReported[] = "BaudRatesArrayReported";
inline constexpr char ChangeBaudRate[] = "ChangeBaudRate";
inline constexpr char BaudRateChanged[] = "BaudRateChanged";
inline constexpr char Report_CPS_Limit[] = "Report_CPS_Limit";
inline constexpr char CPS_LimitReported[] = "CPS_LimitReported";
inline constexpr char Report_CPS_LimitsArray[] = "Report_CPS_LimitsArray";
inline constexpr char CPS_LimitsArrayReported[] = "CPS_LimitsArrayReported";
inline constexpr char Change_CPS_Limit[] = "Change_CPS_Limit";
inline constexpr char CPS_LimitChanged[] = "CPS_LimitChanged";
inline constexpr char Report_RunTimeMS[] = "Report_RunTimeMS";
inline constexpr char RunTimeMS_Reported[] = "RunTimeMS_Reported";
inline constexpr char BreakOn[] = "BreakOn";
inline constexpr char BreakOff[] = "BreakOff";
inline constexpr char BadFrame[] = "BadFrame";
inline constexpr char ClearFIFO[] = "ClearFIFO";
inline constexpr char Go[] = "Go";
inline constexpr char ClearLog[] = "ClearLog";
inline constexpr char ProtectLog[] = "ProtectLog";
inline constexpr char Command_NOT_Supported[] = "Command_NOT_Supported";

// A reply that offers a list of selectable values (baud rates, CPS limits) carries
// the list's handle, a small index into a process-wide table, because a command
// value is only 32 bits wide. Handle 0 means "no list".
// The list must stay valid for the whole run; registering the same list again
// gives the same handle. Returns 0 when the table is full.
int RegisterValueList(std::span<const int32_t> values);

// The list behind a handle; empty for 0 or an unknown handle.
std::span<const int32_t> FindValueList(int handle);

}  // namespace LineStatus
