// A stand-in for the outside tools of the telephony bridge (adb, powershell, cmd, where,
// bluetoothctl, pactl, ...). Installed under the tool's name, it appends what it was given, byte
// for byte, to the file named by STANDIN_LOG and answers as the rules file named by STANDIN_RULES
// says.
//
// Log record: "TOOL <len>:<name>\nARGV0 <len>:<argv0>\nARGC <n>\n" then "<len>:<bytes>\n" per
// argument, "ENVC <n>\n" and "<len>:<bytes>\n" per environment entry, then "END\n".
// Rules, one per line, tab-separated: tool, match, exit, stdout file, stderr file, delay ms, file
// copied to the last argument ("-" for none). `match` is a substring of the arguments joined with
// blanks, "*" matches anything; the first rule that matches answers. Exit "abort" crashes. No rule:
// exit 0, no output.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string field(const std::string &bytes)
{
    return std::to_string(bytes.size()) + ":" + bytes + "\n";
}

std::string toolName(const char *argv0)
{
    std::string name = argv0;
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

void writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void record(const std::string &tool, int argc, char **argv)
{
    const char *log = std::getenv("STANDIN_LOG");
    if (!log || !*log)
        return;
    std::string entry = "TOOL " + field(tool) + "ARGV0 " + field(argv[0]);
    entry += "ARGC " + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i)
        entry += field(argv[i]);
    size_t count = 0;
    for (char **e = environ; *e; ++e)
        ++count;
    entry += "ENVC " + std::to_string(count) + "\n";
    for (char **e = environ; *e; ++e)
        entry += field(*e);
    entry += "END\n";
    // One write per record keeps records whole when tools run side by side.
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    writeAll(fd, entry);
    close(fd);
}

std::string readFile(const std::string &path)
{
    if (path.empty() || path == "-")
        return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string tool = toolName(argv[0]);
    record(tool, argc, argv);

    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            joined += ' ';
        joined += argv[i];
    }

    const char *rulesPath = std::getenv("STANDIN_RULES");
    std::ifstream rules(rulesPath ? rulesPath : "");
    std::string line;
    while (std::getline(rules, line)) {
        const std::vector<std::string> rule = splitTabs(line);
        if (rule.size() < 7 || rule[0] != tool)
            continue;
        if (rule[1] != "*" && joined.find(rule[1]) == std::string::npos)
            continue;
        const int delay = std::atoi(rule[5].c_str());
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (rule[6] != "-" && argc > 1) {
            std::ofstream copy(argv[argc - 1], std::ios::binary | std::ios::trunc);
            copy << readFile(rule[6]);
        }
        writeAll(STDOUT_FILENO, readFile(rule[3]));
        writeAll(STDERR_FILENO, readFile(rule[4]));
        if (rule[2] == "abort")
            std::abort();
        return std::atoi(rule[2].c_str());
    }
    return 0;
}
