// ofdservice instances and nginx in front of them, set up from deploy/ and run
// as child processes on free loopback ports: the load-balancer tests and the
// benchmark share them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace deploy {

// A started program. Destroying it ends it (SIGTERM, SIGKILL after 5 s) and
// reaps it.
class ChildProcess {
  public:
    // Starts argv[0] (a path) with standard output and error appended to
    // `output`. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False once the program has ended; it is reaped then.
    bool Running();
    // Ends it at once, as a crash would: SIGKILL, then reaps it.
    void Kill();

  private:
    void Stop(int signal, int graceMs);

    pid_t m_pid = -1;
};

// A running program listening on a loopback port.
struct Listener {
    std::unique_ptr<ChildProcess> process;
    int port = -1;
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// One `ofdservice --listen 127.0.0.1:PORT --host ofdservice` of the build's
// program folder, as the unit starts it, its output in `folder`. Throws when
// it does not come up.
Listener StartService(const std::filesystem::path& folder);

// Debian's nginx with the shipped deploy/nginx/ofdservice.conf, made to listen
// on a free loopback port and to balance over `upstreams` (loopback ports) in
// place of its own list, everything else as shipped. Its pid file, temporary
// files and logs stay under `folder`; its access log names the instance that
// answered each request.
class Nginx {
  public:
    // Throws when nginx is missing or does not come up; the message carries its
    // error log.
    Nginx(const std::filesystem::path& folder, const std::vector<int>& upstreams);

    std::string Url() const { return m_listener.Url(); }
    // The upstream address ("127.0.0.1:PORT") of each request logged so far, in
    // order; a request that tried several instances lists each tried.
    std::vector<std::string> UpstreamsServed() const;
    std::string ErrorLog() const;

  private:
    std::filesystem::path m_folder;
    Listener m_listener;
};

// `instances` ofdservice instances behind one nginx, all under `folder`.
struct Cluster {
    Cluster(const std::filesystem::path& folder, int instances);
    std::vector<Listener> services;
    std::unique_ptr<Nginx> nginx;
};

}  // namespace deploy
