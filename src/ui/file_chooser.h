// The program's own file chooser: one instance shared by every dialog key. Folders first, then the files that
// match the filter list; one file per choice; the path returned is the chosen file's, as it is on disk.
// Rows, "Parent Folder", "OK" and "Cancel" record their rectangles as "FileChooser/<label>".
#pragma once

#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

class FileChooser {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;
    };

    static FileChooser& Instance();

    // filters: comma-separated extensions (".cnf,.pem"); ".*" matches every file. startFolder "." is the
    // current directory. maxFiles, flags and sidePaneWidth are accepted for the callers' sake; the chooser
    // always takes one file and has no side pane.
    void Open(const std::string& key, const std::string& title, const std::string& filters,
              const std::string& startFolder, int maxFiles = 1, int flags = 0, float sidePaneWidth = 0.0f);
    // Draws the dialog if it was opened under key, at most once per frame; true in the frame in which the
    // user closes it with either button.
    bool Display(const std::string& key, ImGuiWindowFlags windowFlags = 0, ImVec2 minSize = ImVec2(0, 0),
                 ImVec2 maxSize = ImVec2(FLT_MAX, FLT_MAX));
    bool IsOk() const { return ok_; }
    std::string GetFilePathName() const;
    void Close();

    bool IsOpened(const std::string& key) const { return opened_ && key == key_; }
    const std::string& CurrentFolder() const { return folder_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // Navigation as the rows do it: into a listed folder, "..", or a file to select.
    void Choose(const Entry& entry);
    void GoToParent();
    const std::string& SelectedFile() const { return selected_; }

private:
    void Refresh();
    bool Matches(const std::string& fileName) const;

    bool opened_ = false;
    bool closed_ = false;  // closed by a button, waiting for Close()
    bool ok_ = false;
    bool focusNext_ = false;
    std::string key_;
    std::string title_;
    std::vector<std::string> filters_;
    std::string folder_;
    std::string selected_;
    std::vector<Entry> entries_;
    int lastDisplayFrame_ = -1;
};
