#include "JapaneseMessages.h"

#include <regex>
#include <vector>

namespace mirel {
namespace {

struct TMessageForm {
    // A regular expression (ECMAScript) over the whole English message.
    const char* English;
    // The Japanese form: %1 ... %9 stand for the parts the expression captured, as they are.
    const char* Japanese;
    // The number of a captured part that is a kind of file ("Bitmap"), shown by its Japanese
    // name, or 0.
    int Kind = 0;
    // The number of a captured part that is itself a message, shown in Japanese too, or 0.
    int Nested = 0;
};

// The first entry that matches is used, so a particular form comes before the general one.
const TMessageForm MessageForms[] = {
    // Readers' refusals: "<kind> file "<name>" ..." (platform/formats, platform/metafile).
    {R"re((.+) file "(.+)" is invalid: the picture data is damaged or cut short)re",
     "%1 ファイル \"%2\" は壊れているか、途中で切れています。", 1},
    {R"re((.+) file "(.+)" is invalid: the file is empty)re", "%1 ファイル \"%2\" は空です。", 1},
    {R"re((.+) file "(.+)" is invalid: (.+))re", "%1 ファイル \"%2\" は正しくありません: %3", 1},
    {R"re((.+) file "(.+)" is too large: (\d+) x (\d+) pixels is more than the limit of (\d+))re",
     "%1 ファイル \"%2\" は大きすぎます: %3 × %4 ピクセルは上限の %5 ピクセルを超えています。", 1},
    {R"re((.+) file "(.+)" is too large: (\d+) x (\d+) pixels)re",
     "%1 ファイル \"%2\" は大きすぎます: %3 × %4 ピクセル。", 1},
    {R"re((.+) file "(.+)" is too complex to draw: (.+))re",
     "%1 ファイル \"%2\" は複雑すぎて描けません: %3", 1},
    {R"re(Out of memory reading (.+) file "(.+)")re",
     "%1 ファイル \"%2\" を読むためのメモリが足りません。", 1},
    {R"re(Out of memory)re", "メモリが足りません。"},
    {R"re(Picture of (\d+) x (\d+) pixels is larger than the limit of (\d+) pixels)re",
     "%1 × %2 ピクセルの画像は上限の %3 ピクセルを超えています。"},
    {R"re(File "(.+)" is too large \((\d+) bytes\))re", "ファイル \"%1\" は大きすぎます (%2 バイト)。"},
    {R"re(Unknown picture file extension \(none\) of "(.+)")re",
     "ファイル \"%1\" には拡張子がないため、画像の種類がわかりません。"},
    {R"re(Unknown picture file extension \((.+)\) of "(.+)")re",
     "ファイル \"%2\" の拡張子 %1 は、開ける画像の種類ではありません。"},
    // Files (platform/base/SafeFile.cpp); the reason is the system's.
    {R"re(Cannot open file "(.+)"\. (.+))re", "ファイル \"%1\" を開けません。%2"},
    {R"re(Cannot read file "(.+)"\. (.+))re", "ファイル \"%1\" を読めません。%2"},
    {R"re(Cannot create file "(.+)"\. It exists and is not a regular file)re",
     "ファイル \"%1\" を作成できません。同じ名前で、ファイルでないものがあります。"},
    {R"re(Cannot create file "(.+)"\. (.+))re", "ファイル \"%1\" を作成できません。%2"},
    // Saving (shell/FrameSave.cpp, platform/picture).
    {R"re(Nothing was written to "(.+)": this picture cannot be saved without an extension\. )re"
     R"re(Possible extensions: (.+) \(an icon is saved as \.ico only while it is shown\)\.)re",
     "\"%1\" には何も書き込みませんでした: 拡張子がないと、この画像は保存できません。"
     "保存できる拡張子: %2 (アイコンを .ico で保存できるのは、それを表示しているときだけです)。"},
    {R"re(Nothing was written to "(.+)": this picture cannot be saved as (.+)\. )re"
     R"re(Possible extensions: (.+) \(an icon is saved as \.ico only while it is shown\)\.)re",
     "\"%1\" には何も書き込みませんでした: この画像は %2 では保存できません。"
     "保存できる拡張子: %3 (アイコンを .ico で保存できるのは、それを表示しているときだけです)。"},
    {R"re(There is no picture to save to "(.+)")re", "\"%1\" に保存する画像がありません。"},
    {R"re(JPEG quality (-?\d+) is not within 1\.\.100)re",
     "JPEG の品質 %1 は 1 から 100 の範囲にありません。"},
    // Settings (shell/Frame.cpp, settings/Parameter.cpp).
    {R"re(The settings file "(.+)" could not be read completely: (.+) The design values are )re"
     R"re(used instead\.)re",
     "設定ファイル \"%1\" を最後まで読めませんでした: %2読めなかった値には設計時の値を使います。",
     0, 2},
    {R"re(Name '(.+)' is not found in parameters\.)re", "設定に名前 '%1' がありません。"},
    {R"re('(.*)' is not a valid integer value)re", "'%1' は正しい整数値ではありません。"},
    {R"re(List index out of bounds \((-?\d+)\))re", "リストの位置 %1 は範囲外です。"},
    {R"re(Unknown error)re", "不明なエラーです。"},
};

// The kinds of file the readers name in English words; the others are names of formats
// ("JPEG", "PNG"), the same in Japanese.
const char* KindName(const std::string& Kind) {
    if (Kind == "Bitmap") return "ビットマップ";
    if (Kind == "Icon") return "アイコン";
    if (Kind == "Metafile") return "メタファイル";
    return nullptr;
}

struct TCompiledForm {
    std::regex English;
    const TMessageForm* Form;
};

const std::vector<TCompiledForm>& CompiledForms() {
    static const std::vector<TCompiledForm> Forms = [] {
        std::vector<TCompiledForm> List;
        for (const TMessageForm& Form : MessageForms)
            List.push_back({std::regex(Form.English), &Form});
        return List;
    }();
    return Forms;
}

} // namespace

std::string JapaneseMessage(const std::string& Message) {
    for (const TCompiledForm& Compiled : CompiledForms()) {
        std::smatch Parts;
        if (!std::regex_match(Message, Parts, Compiled.English)) continue;
        const TMessageForm& Form = *Compiled.Form;
        std::string Out;
        for (const char* C = Form.Japanese; *C != '\0'; ++C) {
            if (C[0] != '%' || C[1] < '1' || C[1] > '9') {
                Out += *C;
                continue;
            }
            const int Number = *++C - '0';
            std::string Part = Number < int(Parts.size()) ? Parts[Number].str() : std::string();
            if (Number == Form.Kind) {
                if (const char* Name = KindName(Part)) Part = Name;
            } else if (Number == Form.Nested) {
                Part = JapaneseMessage(Part);
            }
            Out += Part;
        }
        return Out;
    }
    return Message;
}

} // namespace mirel
