// The system log and the audit record's user and directory.
#include "platform/system_log.h"

#include <limits.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

void write_system_log(const std::string& record) {
    // No LOG_CONS: a log that cannot be reached must not write to the system console instead.
    openlog("divuvod", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "%s", record.c_str());
    closelog();
}

std::string user_name() {
    const uid_t uid = getuid();
    if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
    return std::to_string(uid);
}

std::string working_directory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

long process_id() { return static_cast<long>(getpid()); }

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

}  // namespace platform
