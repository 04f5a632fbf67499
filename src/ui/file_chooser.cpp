/*
 * Implements a single shared file browser. Open resets the state, splits the filter list,
 * normalises the start folder and lists it. Display is called every frame with a dialog key and
 * draws only for the key the chooser was opened under, at most once a frame. It returns true in
 * the frame that a button or a double-click on a file ends the choice, and closed_ then holds the
 * dialog hidden until Close. Choose and GoToParent move folder_ and relist it, and GetFilePathName
 * joins folder_ with selected_.
 */
#include "ui/file_chooser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "ui/widget_rects.h"

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127, and lowering both sides
// makes filter matching case-insensitive.
std::string LowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Items are split on commas, trimmed of spaces and tabs, lowered, and dropped when empty, so "
// .CNF, ,.pem" gives {".cnf", ".pem"} and an empty list gives no filters. The <= bound lets the
// item after the last comma be read.
std::vector<std::string> SplitFilters(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) out.push_back(LowerAscii(item));
        start = comma + 1;
    }
    return out;
}

// This avoids a doubled slash at the root: "/" and "etc" give "/etc".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

FileChooser& FileChooser::Instance() {
    static FileChooser chooser;
    return chooser;
}

void FileChooser::Open(const std::string& key, const std::string& title, const std::string& filters,
                       const std::string& startFolder, int, int, float) {
    opened_ = true;
    closed_ = false;
    ok_ = false;
    focusNext_ = true;
    key_ = key;
    title_ = title;
    filters_ = SplitFilters(filters);
    selected_.clear();
    std::error_code ec;
    // If absolute() fails, the raw path is used. The trailing slash that lexically_normal can
    // leave ("/home/u/.") is dropped, except on the root "/" itself.
    fs::path start = fs::absolute(startFolder.empty() ? fs::path(".") : fs::path(startFolder), ec);
    if (ec) start = fs::path(startFolder);
    std::string folder = start.lexically_normal().string();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder_ = folder;
    Refresh();
}

// selected_ and folder_ are kept, so GetFilePathName still answers after Close.
void FileChooser::Close() {
    opened_ = false;
    closed_ = false;
    key_.clear();
    entries_.clear();
}

std::string FileChooser::GetFilePathName() const {
    // The dialogs open existing files, so the chosen name is returned as it is: no filter extension is
    // appended (that would name a file that does not exist).
    if (selected_.empty()) return std::string();
    return JoinPath(folder_, selected_);
}

// Matching is by suffix only, and the name must be longer than the filter: "KEY.PEM" matches
// ".pem", but a file named just ".pem" does not.
bool FileChooser::Matches(const std::string& fileName) const {
    if (filters_.empty()) return true;
    const std::string lower = LowerAscii(fileName);
    for (const std::string& f : filters_) {
        if (f == ".*" || f == "*.*" || f == "*") return true;
        if (lower.size() > f.size() && lower.compare(lower.size() - f.size(), f.size(), f) == 0) return true;
    }
    return false;
}

// A listing error ends the loop quietly with what was read so far. An entry whose type cannot be
// read counts as a file, and folders are never filtered. The byte-wise sort puts uppercase names
// before lowercase ones.
void FileChooser::Refresh() {
    entries_.clear();
    std::vector<Entry> folders, files;
    std::error_code ec;
    fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (it->is_directory(typeEc))
            folders.push_back({name, true});
        else if (Matches(name))
            files.push_back({name, false});
        it.increment(ec);
    }
    auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    entries_ = std::move(folders);
    entries_.insert(entries_.end(), files.begin(), files.end());
}

void FileChooser::Choose(const Entry& entry) {
    if (entry.isFolder) {
        folder_ = JoinPath(folder_, entry.name);
        selected_.clear();
        Refresh();
    } else {
        selected_ = entry.name;
    }
}

// A path with no separator has an empty parent, which falls back to the root.
void FileChooser::GoToParent() {
    std::string parent = fs::path(folder_).parent_path().string();
    if (parent.empty()) parent = "/";
    folder_ = parent;
    selected_.clear();
    Refresh();
}

bool FileChooser::Display(const std::string& key, ImGuiWindowFlags windowFlags, ImVec2 minSize, ImVec2 maxSize) {
    // closed_ stays set between a button press and Close, so the dialog is not drawn again in
    // between.
    if (!opened_ || closed_ || key != key_) return false;
    const int frame = ImGui::GetFrameCount();
    if (frame == lastDisplayFrame_) return false;
    lastDisplayFrame_ = frame;

    bool finished = false;
    ImGui::SetNextWindowSizeConstraints(minSize, maxSize);
    ImGui::SetNextWindowSize(ImVec2(std::max(minSize.x, 600.0f), std::max(minSize.y, 400.0f)), ImGuiCond_Appearing);
    if (focusNext_) {
        ImGui::SetNextWindowFocus();
        focusNext_ = false;
    }
    // The text after "###" is the ImGui window ID, so the same key keeps one window whatever the
    // title.
    const std::string windowName = title_ + "###FileChooser_" + key_;
    if (ImGui::Begin(windowName.c_str(), nullptr, windowFlags)) {
        ImGui::TextUnformatted("Folder:");
        ImGui::SameLine();
        ImGui::TextUnformatted(folder_.c_str());
        if (ImGui::Button("Parent Folder")) GoToParent();
        RecordWidgetRect("FileChooser/Parent Folder");

        // This reserves room below the list for the "File:" line and the button row.
        const float footer = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetStyle().ItemSpacing.y;
        ImGui::BeginChild("##FileChooserList", ImVec2(0, -footer), true);
        // Rows are copied first: a click may refresh the listing while it is being drawn.
        const std::vector<Entry> rows = entries_;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Entry& e = rows[i];
            ImGui::PushID(static_cast<int>(i));
            const bool isSelected = !e.isFolder && e.name == selected_;
            const bool clicked = ImGui::Selectable("##row", isSelected, ImGuiSelectableFlags_AllowDoubleClick);
            // A double-click on a file both selects and accepts it. On a folder it only navigates,
            // as a single click does.
            const bool doubleClicked = clicked && ImGui::IsMouseDoubleClicked(0);
            RecordWidgetRect(("FileChooser/" + e.name).c_str());
            ImGui::SameLine();
            if (e.isFolder) {
                ImGui::TextUnformatted("[Dir]");
                ImGui::SameLine();
            }
            ImGui::TextUnformatted(e.name.c_str());
            ImGui::PopID();
            if (clicked) {
                Choose(e);
                if (doubleClicked && !e.isFolder) {
                    ok_ = true;
                    finished = true;
                }
            }
        }
        ImGui::EndChild();

        ImGui::TextUnformatted("File:");
        ImGui::SameLine();
        ImGui::TextUnformatted(selected_.c_str());
        ImGui::BeginDisabled(selected_.empty());
        // The !finished test keeps a double-click accepted earlier in the same frame from being
        // overwritten by either button.
        if (ImGui::Button("OK", ImVec2(120, 0)) && !finished) {
            ok_ = true;
            finished = true;
        }
        ImGui::EndDisabled();
        RecordWidgetRect("FileChooser/OK");
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)) && !finished) {
            ok_ = false;
            finished = true;
        }
        RecordWidgetRect("FileChooser/Cancel");
    }
    ImGui::End();
    if (finished) closed_ = true;
    return finished;
}
