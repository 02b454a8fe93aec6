#include "bulletin/template.h"

#include "base/text.h"
#include "base/text_file.h"
#include "bulletin/run_settings.h"
#include "console/console.h"
#include "console/dos_path.h"
#include "console/error_box.h"
#include "console/file_failures.h"

namespace klov {

TemplateDefinitionsRecord TemplateDefinitions;

namespace {

constexpr int kDefinitionCount = 6;

// The reader's 64 KiB buffer stays off the stack.
TextFile g_template_file;

}  // namespace

Text* DefinitionNumber(int number) {
  switch (number) {
    case 1:
      return &TemplateDefinitions.OpeningLine;
    case 2:
      return &TemplateDefinitions.EntryLineR;
    case 3:
      return &TemplateDefinitions.EntryLineE;
    case 4:
      return &TemplateDefinitions.EntryLineBoth;
    case 5:
      return &TemplateDefinitions.EntryLineIdle;
    case 6:
      return &TemplateDefinitions.ClosingLine;
    default:
      return nullptr;
  }
}

bool MatchDefinition(const Text& line, std::string_view key, int number) {
  if (line.View().substr(0, key.size()) != key) return false;
  // Column 3 separates the key from the text, whatever character it holds.
  if (line.Length() > 3) {
    Text* definition = DefinitionNumber(number);
    if (definition != nullptr) definition->Assign(line.View().substr(3));
  }
  return true;
}

bool LoadTemplate() {
  TextFile* file = &g_template_file;
  const Status opened = OpenTextFile(file, HostPathOf(RunSettings.TemplatePath));
  if (!opened.ok()) {
    NoteFileFailure(RunSettings.TemplatePath, opened);
    if (FileAccessError(2, RunSettings.TemplatePath)) return false;
  }
  bool any_key = false;
  Text line;
  while (ReadTextLine(file, &line)) {
    if (!line.Empty() && line[0] == ';') continue;
    for (int number = 1; number <= kDefinitionCount; ++number) {
      if (MatchDefinition(line, TwoDigits(static_cast<uint32_t>(number)), number)) {
        any_key = true;
        break;  // the keys differ, so a line carries at most one
      }
    }
  }
  // A read that fails is a file that cannot be read, not a shorter template.
  const Status read = file->status;
  CloseTextFile(file);
  if (!read.ok()) NoteFileFailure(RunSettings.TemplatePath, read);
  if (FileAccessError(read.ok() ? 0 : 2, RunSettings.TemplatePath)) return false;
  CheckBreak();  // a break ends the reading early: the template is not short, the run ends
  if (!any_key) {
    WriteLnCoded("`8CWARNING: `0FThe template file does not contain any definitions!");
    WriteLnCoded(JoinMessage("Please correct the file: ", RunSettings.TemplatePath));
  }
  return true;
}

}  // namespace klov
