#pragma once
// The emotion catalogue: Picture/Face/Face.xml of the installation, loaded once
// and shared read-only by every room. In chat text on the wire an emotion is
// "{" + 32-character code + "}"; in a pane it is the picture.
//
// The 20x20 image list of the picker lives in the UI (TfrmSelectEmotion loads
// each kept emotion's small picture); the catalogue keeps only emotions whose
// small picture exists and is a readable BMP, so that index = first image of
// the group + position in the group, as the picker expects.

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

namespace zov {

struct TEmotionInfo {
    QString code;          // first 32 characters of the id
    QString tip;           // first 30 characters of the tip
    QString picture;       // full path of the FILEORG picture
    QString smallPicture;  // full path of the FILEFIXED bitmap
};

struct TEmotionGroup {
    int firstImage = 0;
    QString name;
    std::vector<TEmotionInfo> emotions;
};

class TEmotion {
public:
    TEmotion() = default;
    // `appPath` is the program folder; the catalogue is appPath/Picture/Face/.
    explicit TEmotion(const QString& appPath) { Load(appPath); }

    // Loads appPath + "Picture/Face/Face.xml". A missing file, a file without
    // the XML declaration or a root other than FACESETTING gives an empty
    // catalogue. Returns whether any group was loaded.
    bool Load(const QString& appPath);
    // Loads from a Face.xml held in memory; file names are relative to `folder`.
    bool LoadFromXml(const QByteArray& xml, const QString& folder);

    const QString& Folder() const { return folder_; }
    const std::vector<TEmotionGroup>& Groups() const { return groups_; }
    int ImageCount() const { return imageCount_; }
    // Every kept emotion in image-list order.
    std::vector<const TEmotionInfo*> AllEmotions() const;

    // Exact, case-sensitive code lookup; the first emotion wins.
    bool HasEmotion(const QString& code) const { return index_.contains(code); }
    // Found: true and *info filled; otherwise info->code is empty.
    bool FindEmotion(const QString& code, TEmotionInfo* info) const;
    const TEmotionInfo* Find(const QString& code) const;

    // Codes of known emotions whose picture exists become "<IMG src=...>"
    // with the picture's address (see PictureUrl); unknown codes stay text.
    // `resPath` is the Picture folder the panes serve. The input is markup
    // that is already safe (escaped chat text).
    QString ReplaceEmotions(const QString& html, const QString& resPath) const;
    // Same, with the caller's way of turning a picture path into its address.
    QString ReplaceEmotions(const QString& html,
                            const std::function<QString(const QString& path)>& pictureUrl) const;
    // Picture tags back to codes: a picture whose file name (without the
    // extension) is a known code becomes "{code}"; any other picture tag is
    // dropped, so outgoing text never carries foreign pictures or local paths.
    QString PicturesToCodes(const QString& html) const;

    // Groups offered in the picker: names without "_interest".
    static bool IsOfferedGroup(const QString& name) {
        return !name.contains(QLatin1String("_interest"));
    }

private:
    void Clear();
    std::vector<TEmotionGroup> groups_;
    QHash<QString, std::pair<int, int>> index_;  // code -> (group, position)
    QString folder_;
    int imageCount_ = 0;
};

// True when the file starts like a Windows bitmap with sane dimensions.
bool LooksLikeBmp(const QString& path);

// Emotion code pattern in chat text: "{" + 32 letters or digits + "}".
bool IsEmotionCode(const QString& code);

}  // namespace zov
