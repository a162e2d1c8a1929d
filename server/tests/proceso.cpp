/*
 * Starts the server binary with fork and execve, sends its output to a file under /tmp and polls
 * waitpid until it ends. esperarPuerto and esperar can both reap the child, and each then sets
 * terminado_. From then on senal and the destructor leave the pid alone, because the system may
 * give a reaped number to another process. salida reads the output file at any moment until the
 * destructor removes it.
 */
#include "proceso.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio.hpp>

extern char** environ;

namespace prueba {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Binding to port 0 makes the system pick an unused port. The acceptor closes on return, which
// leaves that number for the server to bind.
std::uint16_t puertoLibre() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

Proceso::Proceso(const std::vector<std::string>& args, const std::vector<std::string>& entorno) {
  std::random_device rd;
  archivoSalida_ = "/tmp/quelmo-proceso-" + std::to_string(rd()) + ".log";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : entorno) env.push_back(e);
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(archivoSalida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(QUELMO_SERVIDOR_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(QUELMO_SERVIDOR_BIN, argv.data(), envp.data());
    // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
}

Proceso::~Proceso() {
  if (pid_ > 0 && !terminado_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::remove(archivoSalida_.c_str());
}

bool Proceso::esperarPuerto(std::uint16_t puerto, int ms) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < fin) {
    int st = 0;
    // A server that exits early, say on a bad option, ends the wait at once instead of using up
    // the whole time.
    if (!terminado_ && waitpid(pid_, &st, WNOHANG) == pid_) {
      terminado_ = true;
      return false;
    }
    asio::io_context ioc;
    tcp::socket s(ioc);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Proceso::senal(int s) {
  if (pid_ > 0 && !terminado_) kill(pid_, s);
}

int Proceso::esperar(int ms) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < fin) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      terminado_ = true;
      if (WIFEXITED(st)) return WEXITSTATUS(st);
      // SIGKILL is 9, so a killed process gives 137.
      if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string Proceso::salida() const {
  std::ifstream f(archivoSalida_);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace prueba
