#include "HostileServer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PELORIN_TEST_SUPPORT_DIR
#error "PELORIN_TEST_SUPPORT_DIR must name tests/support"
#endif

namespace {

const std::string Script = std::string(PELORIN_TEST_SUPPORT_DIR) + "/hostile_pop3.py";
const char *const Python = "/usr/bin/python3";
const std::string_view ClosedMark = "# closed";

} // namespace

THostileServer::THostileServer(std::string scenario, double drip) : Scenario(std::move(scenario)), Drip(drip)
{
    char pattern[] = "/tmp/pelorin-hostile-XXXXXX";
    if (mkdtemp(pattern))
        Directory = pattern;
    RecordPath = Directory + "/record";
}

THostileServer::~THostileServer()
{
    Stop();
    if (!Directory.empty()) {
        unlink(RecordPath.c_str());
        rmdir(Directory.c_str());
    }
}

bool THostileServer::Available()
{
    return access(Python, X_OK) == 0 && access(Script.c_str(), R_OK) == 0;
}

bool THostileServer::Start()
{
    if (Directory.empty()) {
        Error = "no temporary directory";
        return false;
    }
    int out[2];
    if (pipe(out) != 0) {
        Error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string drip = std::to_string(Drip);
    std::vector<const char *> argv = {Python,   Script.c_str(), Scenario.c_str(), RecordPath.c_str(),
                                      "--drip", drip.c_str(),   nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(Python, const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        Error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    Pid = pid;
    // The first line is "port N".
    std::string line;
    pollfd wait = {out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 60000) > 0) {
        char buffer[64];
        const ssize_t count = read(out[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        line.append(buffer, static_cast<size_t>(count));
    }
    close(out[0]);
    if (line.rfind("port ", 0) != 0 || line.find('\n') == std::string::npos) {
        Error = "the script said no port: \"" + line + "\"";
        Stop();
        return false;
    }
    ListenPort = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
    return ListenPort != 0;
}

void THostileServer::Stop()
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    while (waitpid(Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Pid = 0;
}

std::vector<std::string> THostileServer::Record() const
{
    std::vector<std::string> lines;
    std::ifstream file(RecordPath, std::ios::binary);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> THostileServer::Commands() const
{
    std::vector<std::string> lines = Record();
    std::erase(lines, std::string(ClosedMark));
    return lines;
}

bool THostileServer::ConnectionEnded() const
{
    const std::vector<std::string> lines = Record();
    return std::find(lines.begin(), lines.end(), ClosedMark) != lines.end();
}
