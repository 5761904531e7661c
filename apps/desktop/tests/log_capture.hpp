#pragma once

// Captures what one of the program's loggers writes while a test runs: the message
// text of each line, without its level or name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "error/log.hpp"

namespace osmirapdf::desktop {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target, spdlog::level::level_enum level = spdlog::level::info)
      : logger_(logger(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32)),
        level_(logger_->level()) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(level);
  }
  ~LogCapture() {
    logger_->sinks().pop_back();
    logger_->set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "warning could not …", one entry a line.
  std::vector<std::string> lines() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      if (!line.empty() && line.back() == '\n') line.pop_back();
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace osmirapdf::desktop
