// The message boxes of the management tools, behind an interface so that each tool's
// logic runs without a window system: the Qt layer shows a box, the tests record.
// Every message also goes to standard error as one line.
#pragma once

#include <string>
#include <vector>

namespace admin {

enum class Icon { stop, warning, question, information };
enum class Buttons { ok, ok_cancel, yes_no };
// The answer: true for OK or Yes.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual bool Show(const std::string& title, const std::string& text, Icon icon, Buttons buttons) = 0;
};

// "title: text" as one line on standard error (line breaks become blanks).
void ErrorLine(const std::string& title, const std::string& text);

// A prompter that keeps what it was asked and answers as told (tests).
class RecordingPrompter : public Prompter {
public:
    struct Shown {
        std::string title, text;
        Icon icon;
    };
    bool Show(const std::string& title, const std::string& text, Icon icon, Buttons) override {
        shown.push_back({title, text, icon});
        return answer;
    }
    std::vector<Shown> shown;
    bool answer = true;
};

}  // namespace admin
