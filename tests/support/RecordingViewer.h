#pragma once

#include "session/MessageViewer.h"

#include <string>
#include <vector>

// A viewer that keeps what the session gives it.
struct TRecordingViewer : IMessageViewer
{
    void SetCaption(const std::string &caption) override { Caption = caption; }
    void ShowViewer() override { Shown = true; }
    void AppendLine(const std::string &line) override { Lines.push_back(line); }
    void MessageComplete() override { Complete = true; }
    void MessageCut(const std::string &note) override { CutNote = note; }
    void Discard() override { Discarded = true; }
    std::string Caption;
    bool Shown = false;
    bool Complete = false;
    bool Discarded = false;
    std::string CutNote;
    std::vector<std::string> Lines;
};
