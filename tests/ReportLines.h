#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Report.h"

// The lines a component reports, from whichever thread it reports on.
class ReportLines {
public:
    ReportFn Fn() {
        return [this](const std::string& l) {
            std::lock_guard lock(m_);
            lines_.push_back(l);
        };
    }
    // Lines that contain part.
    size_t Count(const std::string& part) const {
        std::lock_guard lock(m_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }
    // Every line, one a line, for a failure's message.
    std::string All() const {
        std::lock_guard lock(m_);
        std::string s;
        for (const auto& l : lines_) s += l + "\n";
        return s;
    }
    bool empty() const { return size() == 0; }
    size_t size() const {
        std::lock_guard lock(m_);
        return lines_.size();
    }
    std::string operator[](size_t i) const {
        std::lock_guard lock(m_);
        return i < lines_.size() ? lines_[i] : std::string();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};
