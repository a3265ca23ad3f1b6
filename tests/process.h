#pragma once

// Runs the real quendle-cli as a process of its own, for what only a process
// shows: its standard streams as pipes, signals, limits and how it ends.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

struct ProcessOptions {
    std::optional<std::string> input;      // written to standard input, then closed
    std::optional<std::string> inputFile;  // opened as standard input instead
    std::optional<std::string> outputFile; // made standard output instead of a pipe
    std::optional<rlim_t> fileSizeLimit;
    std::optional<std::string> temporaryFolder; // its TMPDIR
    std::vector<int> ignoredSignals;            // as nohup, or a shell's background job
    // Runs it as this user and group, where the test runs as root: rights
    // that root is never denied can then be taken away.
    std::optional<uid_t> runAs;
};

// Options that make the process an unprivileged user's where the tests run as
// root (nobody, which the files it needs must admit), else leave it as the
// tests run.
inline ProcessOptions Unprivileged() {
    ProcessOptions options;
    if (geteuid() == 0) options.runAs = 65534;
    return options;
}

struct ProcessResult {
    int waitStatus = 0;
    std::string out;
    std::string err;

    bool Exited() const { return WIFEXITED(waitStatus); }
    int ExitCode() const { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }
    int Signal() const { return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0; }
};

// A quendle-cli process started with args, its standard streams pipes of
// this process.
class CliProcess {
  public:
    explicit CliProcess(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> all{QUENDLE_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable)
            if (!options.temporaryFolder || !std::string_view(*variable).starts_with("TMPDIR="))
                environment.emplace_back(*variable);
        if (options.temporaryFolder) environment.push_back("TMPDIR=" + *options.temporaryFolder);
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        FPid = fork();
        if (FPid == 0) {
            if (options.inputFile) {
                const int file = open(options.inputFile->c_str(), O_RDONLY);
                dup2(file, 0);
            } else {
                dup2(in[0], 0);
            }
            if (options.outputFile) {
                const int file =
                    open(options.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(file, 1);
            } else {
                dup2(out[1], 1);
            }
            dup2(err[1], 2);
            // The test runner may have signals of its own blocked or ignored.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
                std::signal(s, SIG_DFL);
            for (int s : options.ignoredSignals)
                std::signal(s, SIG_IGN);
            if (options.fileSizeLimit) {
                rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // Opened before the user changes and run through its descriptor,
            // so that the program also runs from a build folder that the
            // user cannot reach (a clone in a private temporary folder).
            const int program = open(argv[0], O_RDONLY | O_CLOEXEC);
            if (options.runAs && (setgroups(0, nullptr) != 0 || setgid(*options.runAs) != 0 ||
                                  setuid(*options.runAs) != 0))
                _exit(126);
            fexecve(program, argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        FOut = std::thread([this, fd = out[0]] { Drain(fd, FResult.out); });
        FErr = std::thread([this, fd = err[0]] { Drain(fd, FResult.err); });
        FIn = std::thread([fd = in[1], input = options.input] {
            // A process that stops reading makes the write fail, not this
            // process end.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            if (input) {
                std::size_t done = 0;
                while (done < input->size()) {
                    const ssize_t n = write(fd, input->data() + done, input->size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
            }
            close(fd);
        });
    }
    ~CliProcess() {
        if (!FWaited) {
            kill(FPid, SIGKILL);
            Wait();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void Signal(int signal) const { kill(FPid, signal); }

    ProcessResult Wait() {
        waitpid(FPid, &FResult.waitStatus, 0);
        FWaited = true;
        FIn.join();
        FOut.join();
        FErr.join();
        return FResult;
    }

  private:
    static void Drain(int fd, std::string& into) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            into.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }

    pid_t FPid = -1;
    bool FWaited = false;
    ProcessResult FResult;
    std::thread FIn, FOut, FErr;
};

inline ProcessResult RunCliProcess(const std::vector<std::string>& args,
                                   const ProcessOptions& options = {}) {
    CliProcess process(args, options);
    return process.Wait();
}

} // namespace testutil
