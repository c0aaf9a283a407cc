// A small HTTP server on 127.0.0.1 for the CDDB client's tests: each GET is answered from a
// script, one connection at a time, on a thread of its own; what it was asked is recorded.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnolis::test {

// What the server does with one request.
struct Answer {
  std::string body;     // sent after an HTTP 200 head
  bool silent = false;  // reads the request and never answers
};

// A small HTTP server on 127.0.0.1 answering each GET from `script`, one connection at a time.
class FakeCddbServer {
 public:
  explicit FakeCddbServer(std::function<Answer(const std::string& target)> script)
      : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeCddbServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      const size_t start = request.find(' ') + 1;
      const std::string target = request.substr(start, request.find(' ', start) - start);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
      }
      const Answer answer = script_(target);
      if (answer.silent) {
        while (!stop_ && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) != 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + answer.body;
        for (size_t done = 0; done < reply.size();) {
          const ssize_t n = ::send(client, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
      }
      ::close(client);
    }
  }

  std::function<Answer(const std::string&)> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> targets_;
  std::thread thread_;
};

// A disc image's cue sheet `folder`/disc.cue with tracks starting at the given seconds and a
// sparse data file of `total_seconds` of audio sectors; returns the cue sheet's path.
inline std::string WriteCueImage(const std::string& folder, const std::vector<int>& starts,
                                 int total_seconds) {
  std::string cue = "FILE \"disc.bin\" BINARY\n";
  for (size_t i = 0; i < starts.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:00\n", i + 1,
                  starts[i] / 60, starts[i] % 60);
    cue += line;
  }
  std::ofstream(folder + "/disc.cue") << cue;
  std::ofstream(folder + "/disc.bin").close();
  std::filesystem::resize_file(folder + "/disc.bin",
                               static_cast<uintmax_t>(total_seconds) * 75 * 2352);
  return folder + "/disc.cue";
}

}  // namespace varnolis::test
