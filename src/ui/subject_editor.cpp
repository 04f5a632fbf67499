// The subject editor of the Certificate tab, once for the end entity and once for the CA: field and raw
// modes for the basic line, the advanced fields with their own raw mode, and the final line.
#include <imgui.h>

#include <cfloat>
#include <string>

#include "generation/subject_line.h"
#include "settings/app_state.h"
#include "ui/cert_form.h"
#include "ui/help.h"
#include "ui/widgets.h"
#include "util/text_copy.h"

namespace {

// The pointer-to-member picks which SubjectField of a SubjectFieldSet the row edits, so one table
// drives either party's set. helpKey indexes certificateHelp for both the tooltip and the input's
// help.
struct FieldRow {
    const char* label;
    SubjectField SubjectFieldSet::*field;
    const char* helpKey;
};

// Every label and ImGui ID one party needs. ImGui keys widget state by these strings, so the
// end-entity and CA editors share DrawParty but must differ here. fieldIds and advancedIds line up
// index by index with kBasicRows and kAdvancedRows.
struct PartyText {
    const char* rawCheckbox;
    const char* fieldColumns;
    const char* fieldIds[7];
    const char* rawColumns;
    const char* rawLabel;
    const char* rawField;
    const char* advancedHeader;
    const char* advancedCheckbox;
    const char* advancedRawColumns;
    const char* advancedRawLabel;
    const char* advancedRawField;
    const char* advancedColumns;
    const char* advancedIds[8];
    const char* finalColumns;
    const char* finalLabel;
    const char* finalBox;
    float finalLabelWidth;
};

const PartyText kEndEntity = {
    "Edit Subject as raw string",
    "subjectFields",
    {"##C", "##ST", "##L", "##O", "##OU", "##CN", "##Email"},
    "SubjectEditColumns",
    "Subject:",
    "##Subject",
    "Advanced Subject Fields",
    "Edit as raw string",
    "RawAdvCols",
    "Advanced:",
    "##RawAdvanced",
    "AdvancedSubjectFields",
    {"##subject_serial", "##subject_street", "##subject_postal", "##subject_title", "##subject_gn", "##subject_surname",
     "##subject_dc1", "##subject_dc2"},
    "FinalSubjectCols",
    "Final Subject:",
    "##FinalSubject",
    190.0f,
};

const PartyText kCa = {
    "Edit CA Subject as raw string",
    "caSubjectFields",
    {"##CA_C", "##CA_ST", "##CA_L", "##CA_O", "##CA_OU", "##CA_CN", "##CA_Email"},
    "caSubjectEditColumns",
    "CA Subject:",
    "##caSubject",
    "Advanced CA Subject Fields",
    "Edit as raw CA string",
    "RawCaAdvCols",
    "CA Advanced:",
    "##RawCaAdvanced",
    "AdvancedCaSubjectFields",
    {"##CA_subject_serial", "##CA_subject_street", "##CA_subject_postal", "##CA_subject_title", "##CA_subject_gn",
     "##CA_subject_surname", "##CA_subject_dc1", "##CA_subject_dc2"},
    "FinalCaSubjectCols",
    "Final CA Subject:",
    "##FinalCaSubject",
    220.0f,
};

// The row order here is the on-screen order. It must stay in step with fieldIds in both PartyText
// constants, because FieldTable pairs rows[i] with ids[i].
const FieldRow kBasicRows[7] = {
    {"Country (C)", &SubjectFieldSet::c, "C"},           {"State (ST)", &SubjectFieldSet::st, "ST"},
    {"Locality (L)", &SubjectFieldSet::l, "L"},          {"Organization (O)", &SubjectFieldSet::o, "O"},
    {"Org Unit (OU)", &SubjectFieldSet::ou, "OU"},       {"Common Name (CN)", &SubjectFieldSet::cn, "CN"},
    {"Email Address", &SubjectFieldSet::email, "Email"},
};

const FieldRow kAdvancedRows[8] = {
    {"Serial Number (DN)", &SubjectFieldSet::serialNumber, "serialNumber"},
    {"Street", &SubjectFieldSet::street, "subject_street"},
    {"Postal Code", &SubjectFieldSet::postalCode, "subject_postal"},
    {"Title", &SubjectFieldSet::title, "subject_title"},
    {"Given Name", &SubjectFieldSet::givenName, "subject_gn"},
    {"Surname", &SubjectFieldSet::surname, "subject_surname"},
    {"Domain Component 1", &SubjectFieldSet::dc1, "subject_dc1"},
    {"Domain Component 2", &SubjectFieldSet::dc2, "subject_dc2"},
};

// Binds one party's texts to its AppState buffers and its parse and suffix functions. The
// references and pointers let DrawParty write straight into app. ClearBasicFields writes through a
// const SubjectFieldSet, so each field points at its buffer, and this copied set still edits app.
struct Party {
    const PartyText& text;
    SubjectFieldSet fields;
    char* line;  // subject / caSubject, 1024 bytes
    bool& rawEdit;
    bool& rawShown;
    char* rawText;  // 1024 bytes
    bool& advancedRawEdit;
    bool& advancedRawShown;
    char* advancedRawText;  // 1024 bytes
    void (*parseBasic)(const char*);
    void (*parseAdvanced)(const char*);
    std::string (*advancedSuffix)();
};

// Each buffer handed to CopyBounded or the raw editors with this size is described as 1024 bytes
// in Party.
constexpr std::size_t kLineSize = 1024;

// Two columns per row: the label with its help tooltip, then an input stretched to the column
// edge. count must not exceed the length of rows or ids.
void FieldTable(const char* columnsId, const FieldRow* rows, const char* const* ids, int count,
                const SubjectFieldSet& fields) {
    ImGui::Columns(2, columnsId, false);
    ImGui::SetColumnWidth(0, 330.0f);
    ImGui::SetColumnWidth(1, 1200.0f);
    for (int i = 0; i < count; ++i) {
        const FieldRow& row = rows[i];
        const SubjectField& f = fields.*row.field;
        ImGui::TextUnformatted(row.label);
        ShowHelpTooltip(certificateHelp, row.helpKey);
        ImGui::NextColumn();
        ImGui::SetNextItemWidth(-FLT_MIN);
        LabeledInputText(ids[i], f.data, f.size, Help(certificateHelp, row.helpKey));
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
}

// AllowTabInput keeps Tab inside the raw text instead of moving focus.
void RawEditor(const char* columnsId, const char* label, float labelWidth, const char* id, char* text, float height) {
    ImGui::Columns(2, columnsId, false);
    ImGui::SetColumnWidth(0, labelWidth);
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    LabeledInputTextMultiline(id, text, kLineSize, ImVec2(-FLT_MIN, height), {}, ImGuiInputTextFlags_AllowTabInput);
    ImGui::NextColumn();
    ImGui::Columns(1);
}

// "/C=../ST=../L=../O=../OU=../CN=../emailAddress=..": empty fields left out, except CN. A "/" in a field is
// part of its value, so it is escaped.
std::string ComposeBasicLine(const SubjectFieldSet& f) {
    // Example: C "US", CN "x" and every other field empty gives "/C=US/CN=x". With CN also empty
    // it gives "/C=US/CN=", since CN is always written.
    std::string line;
    auto add = [&line](const char* key, const SubjectField& field, bool always) {
        if (always || field.data[0] != '\0') {
            line += key;
            line += EscapeSubjectValue(field.data);
        }
    };
    add("/C=", f.c, false);
    add("/ST=", f.st, false);
    add("/L=", f.l, false);
    add("/O=", f.o, false);
    add("/OU=", f.ou, false);
    add("/CN=", f.cn, true);
    add("/emailAddress=", f.email, false);
    return line;
}

void ClearBasicFields(const SubjectFieldSet& f) {
    // Only the seven basic fields are emptied. The advanced ones are reset, if at all, by
    // parseAdvanced from the same raw line.
    for (const SubjectField* field : {&f.c, &f.st, &f.l, &f.o, &f.ou, &f.cn, &f.email}) field->data[0] = '\0';
}

// rawShown and advancedRawShown record which mode the previous frame drew. Comparing them with the
// checkboxes finds the frame where a mode is entered or left, so each conversion between text and
// fields runs exactly once per switch.
void DrawParty(Party& p) {
    const PartyText& t = p.text;
    LabeledCheckbox(t.rawCheckbox, &p.rawEdit);
    if (!p.rawEdit) {
        if (p.rawShown) {
            // Leaving raw mode: the raw text is the whole truth, so a component deleted there is deleted, and
            // advanced components typed there are kept.
            CopyBounded(p.line, kLineSize, p.rawText);
            ClearBasicFields(p.fields);
            p.parseBasic(p.line);
            p.parseAdvanced(p.line);
        }
        p.rawShown = false;
        FieldTable(t.fieldColumns, kBasicRows, t.fieldIds, 7, p.fields);
        // In field mode the line is rebuilt from the fields every frame, and the raw text mirrors
        // it. Switching to raw mode therefore starts from what is on screen.
        CopyBounded(p.line, kLineSize, ComposeBasicLine(p.fields));
        CopyBounded(p.rawText, kLineSize, p.line);
    } else {
        // Copied only on entering raw mode. Copying every frame would overwrite what the user
        // types.
        if (!p.rawShown) CopyBounded(p.rawText, kLineSize, p.line);
        p.rawShown = true;
        RawEditor(t.rawColumns, t.rawLabel, 120.0f, t.rawField, p.rawText, 150.0f);
    }

    // When the header is collapsed the function stops here, so the advanced suffix is not added
    // and the final line is not drawn this frame.
    if (!LabeledCollapsingHeader(t.advancedHeader)) return;
    LabeledCheckbox(t.advancedCheckbox, &p.advancedRawEdit);
    if (p.advancedRawEdit) {
        // The raw advanced text is seeded from the current advanced fields once, on entering this
        // mode.
        if (!p.advancedRawShown) CopyBounded(p.advancedRawText, kLineSize, p.advancedSuffix());
        p.advancedRawShown = true;
        RawEditor(t.advancedRawColumns, t.advancedRawLabel, 190.0f, t.advancedRawField, p.advancedRawText, 100.0f);
    } else {
        // On leaving advanced raw mode the text is parsed back into the advanced fields before
        // they are drawn.
        if (p.advancedRawShown) p.parseAdvanced(p.advancedRawText);
        p.advancedRawShown = false;
        FieldTable(t.advancedColumns, kAdvancedRows, t.advancedIds, 8, p.fields);
    }

    ImGui::Separator();
    // In raw subject mode the line already holds what the user typed; the suffix is added only once.
    if (!p.rawEdit) CopyBounded(p.line, kLineSize, std::string(p.line) + p.advancedSuffix());
    ImGui::Columns(2, t.finalColumns, false);
    ImGui::SetColumnWidth(0, t.finalLabelWidth);
    ImGui::TextUnformatted(t.finalLabel);
    ImGui::NextColumn();
    // Tall enough for three text lines plus the frame's top and bottom padding.
    const float height = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    LabeledInputTextMultiline(t.finalBox, p.line, kLineSize, ImVec2(-FLT_MIN, height), {},
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::NextColumn();
    ImGui::Columns(1);
}

}  // namespace

// caParty picks the buffers, flags and functions of the CA or the end entity. The Party is rebuilt
// on each call and holds only references into app, so everything that persists between frames
// lives in AppState.
void DrawSubjectEditor(bool caParty) {
    AppState& s = app;
    if (!caParty) {
        Party p{kEndEntity,        EndEntitySubjectFields(s), s.subject,           s.subjectRawEdit,
                s.subjectRawShown, s.subjectRawText,          s.advancedRawEdit,   s.advancedRawShown,
                s.advancedRawText, ParseSubjectFields,        ParseAdvancedFields, BuildAdvancedFieldsSuffix};
        DrawParty(p);
    } else {
        Party p{kCa,
                CaSubjectFields(s),
                s.caSubject,
                s.caSubjectRawEdit,
                s.caSubjectRawShown,
                s.caSubjectRawText,
                s.caAdvancedRawEdit,
                s.caAdvancedRawShown,
                s.caAdvancedRawText,
                ParseCaSubjectFields,
                ParseAdvancedCaFields,
                BuildAdvancedCaFieldsSuffix};
        DrawParty(p);
    }
}
