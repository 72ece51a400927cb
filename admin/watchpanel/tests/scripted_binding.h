// A binding that answers from a queue of reply lines and keeps what was sent.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "watchcore.h"

class ScriptedBinding : public watch::MonitorBinding {
public:
    bool SendLine(const std::string& line) override {
        if (dead) return false;
        sent.push_back(line);
        return true;
    }
    bool GetLine(std::string& line, size_t maximum) override {
        if (dead || replies.empty()) return false;
        line = replies.front().substr(0, maximum);
        replies.pop_front();
        return true;
    }
    void Reply(std::initializer_list<const char*> lines) {
        for (const char* l : lines) replies.push_back(l);
    }
    std::deque<std::string> replies;
    std::vector<std::string> sent;
    bool dead = false;
};
