// The Qt message box of the management tools: the tool's title, the icon, the
// buttons; the text also goes to standard error.
#pragma once

#include "adminprompt.h"

class QWidget;

namespace admin {

class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    bool Show(const std::string& title, const std::string& text, Icon icon, Buttons buttons) override;

private:
    QWidget* owner_;
};

}  // namespace admin
