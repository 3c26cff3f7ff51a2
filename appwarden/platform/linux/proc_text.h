// Pure readers of the text that the kernel and the system write about
// processes: /proc/PID/stat, /proc/stat, /proc/PID/status, the /proc/PID/exe
// link, and the password file. They take the text and return what they found in
// it; reading the files is left to the callers, so that each rule can be tested
// with literals.
#ifndef APPWARDEN_PLATFORM_LINUX_PROC_TEXT_H_
#define APPWARDEN_PLATFORM_LINUX_PROC_TEXT_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appwarden::platform::linux_layer {

// What /proc/PID/stat says about a process that matters here.
struct ProcessStat {
  char state = '?';               // R, S, D, Z, X, ...
  std::uint32_t flags = 0;        // the kernel's PF_* flags of the process
  std::uint64_t start_ticks = 0;  // start time after boot, in clock ticks
};

// The flag of a process that has begun to exit (PF_EXITING of the kernel's
// include/linux/sched.h).
inline constexpr std::uint32_t kProcessExiting = 0x4;

// Parses /proc/PID/stat. The command name (field 2) may hold spaces and
// parentheses, so the fields are counted after the last ")". Nothing when the
// text is malformed.
std::optional<ProcessStat> ParseProcessStat(std::string_view text);

// The "btime" of /proc/stat: the boot time in whole seconds since 1970, or
// nothing.
std::optional<std::int64_t> ParseBootTime(std::string_view text);

// The "Tgid" of /proc/PID/status: the id of the process a thread belongs to, or
// nothing.
std::optional<pid_t> ParseThreadGroupId(std::string_view text);

// The path of a /proc/PID/exe link with the " (deleted)" that the kernel
// appends to the path of an executable that was removed or replaced taken off.
std::string_view ExecutablePathFromLink(std::string_view link);

// The bundle an executable runs from: the "X.app" directory (any letter case in
// the extension) of an executable at "<X.app>/Contents/MacOS/<name>", or
// nothing when the executable does not lie directly in a bundle's
// Contents/MacOS folder. `executable` is an absolute path as the kernel reports
// it.
std::optional<std::string_view> BundleOfExecutable(std::string_view executable);

// Milliseconds since 1970 of a process that started `start_ticks` clock ticks
// after a boot at `boot_time` seconds since 1970, computed in integers so that
// one process yields the same value on every run.
std::int64_t StartMillisecondsSince1970(std::int64_t boot_time,
                                        std::uint64_t start_ticks,
                                        long ticks_per_second);

// The home folder of user `uid` in password-file text
// ("name:pw:uid:gid:gecos:home:shell" lines), or nothing.
std::optional<std::string> HomeOfUser(std::string_view passwd, uid_t uid);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_PROC_TEXT_H_
