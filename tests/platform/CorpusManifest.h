// The picture corpus's MANIFEST.md as test cases: each file and what a reader must do with it.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace mirel::test {

const std::filesystem::path Corpus = MIREL_CORPUS;

// One row of a MANIFEST.md table.
struct TCorpusCase {
    std::string File;
    std::string Expected;
};

// The rows of the files under the folders given ("bmp/", "bad/bmp/", ...).
inline std::vector<TCorpusCase> CorpusCases(std::initializer_list<const char*> Folders) {
    std::ifstream In(Corpus / "MANIFEST.md");
    std::vector<TCorpusCase> Cases;
    std::string Line;
    while (std::getline(In, Line)) {
        bool Listed = false;
        for (const char* Folder : Folders)
            Listed = Listed || Line.starts_with(std::string("| ") + Folder);
        if (!Listed) continue;
        auto FileEnd = Line.find(" | ");
        auto LastCell = Line.rfind(" | ");
        auto End = Line.rfind(" |");
        Cases.push_back(
            {Line.substr(2, FileEnd - 2), Line.substr(LastCell + 3, End - LastCell - 3)});
    }
    return Cases;
}

// "invalid" rows that allow a lenient alternative say "or".
inline bool AllowsAlternative(const std::string& Expected) {
    auto Letter = [&](std::size_t I) { return I < Expected.size() && std::isalpha(Expected[I]); };
    for (auto At = Expected.find("or"); At != std::string::npos; At = Expected.find("or", At + 1))
        if ((At == 0 || !Letter(At - 1)) && !Letter(At + 2)) return true;
    return false;
}

} // namespace mirel::test
