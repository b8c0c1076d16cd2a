// icon: reading the text .info files described in icon.h into DiskObjects, the tool
// type lookups, and the icon's picture as pixels (ext/icon.h). Start at
// GetDiskObject(): read the file whole (it is small), check that it is text, then
// parse it line by line. A file that is not exactly an icon, or a picture that is not
// exactly a PNG, gives NULL; nothing half-read is ever handed out.
#include <marsh/icon.h>

#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/icon.h>

#include <files/reader.h>

#include <png.h>

#include <strings.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t LARGEST_ICON = size_t{64} * 1024;
// A 256 x 256 picture is 256 KB of pixels before compression; the rest leaves room for
// whatever chunks a drawing program adds.
constexpr size_t LARGEST_ICON_IMAGE = size_t{4} * 1024 * 1024;
constexpr char FIRST_LINE[] = "#icon 1";
constexpr UWORD FORMAT_VERSION = 1;

// Owns the memory behind the pointers in the DiskObject base. publish() aims those pointers into
// these members, so none of them may be changed afterwards.
struct IconRecord : DiskObject {
    std::string defaultTool;
    std::string imageFile;
    std::vector<std::string> toolTypes;
    std::vector<STRPTR> toolTypeArray;
};

struct TypeName {
    const char *name;
    UBYTE type;
};

constexpr TypeName TYPE_NAMES[] = {
    {"tool", WBTOOL},
    {"project", WBPROJECT},
    {"drawer", WBDRAWER},
    {"disk", WBDISK},
};

// Through the platform's reader: a plain file of at most limit bytes, so that an icon or
// a picture that is a FIFO or a device can neither hold the caller nor fill the memory.
// What is no plain file or too large is no icon (ERROR_OBJECT_WRONG_TYPE).
std::optional<std::string> readSmallFile(const char *path, size_t limit)
{
    std::string data;
    int why = 0;
    if (marsh::files::readWholeFile(path, limit, data, &why))
        return data;
    SetIoErr(why < 0 ? ERROR_OBJECT_WRONG_TYPE : MarshErrorFromErrno(why, FALSE));
    return std::nullopt;
}

// Bytes from 0x80 up pass, so accented text is accepted. A NUL is refused, which matters because
// the parsed strings are later handed out as C strings that would end there.
bool isText(const std::string &data)
{
    for (const unsigned char c : data)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return false;
    return true;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A final line feed adds no empty last line, but blank lines in between are kept: "a\n\nb\n" gives
// "a", "", "b". One carriage return before each line feed is dropped, so DOS line ends work too.
std::vector<std::string> splitLines(const std::string &data)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        auto end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// "/a/b.info" gives "/a", "/b.info" gives "/" and "b.info" gives ".".
std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The picture is named relative to the icon; the toolkit loads it later by host path.
std::string resolveImage(const std::string &iconPath, const std::string &image)
{
    const bool fromProgDir = strncasecmp(image.c_str(), "PROGDIR:", 8) == 0;
    std::string name = fromProgDir || image[0] == '/' ? image : directoryOf(iconPath) + "/" + image;
    char path[PATH_MAX];
    const LONG savedError = IoErr();
    if (MarshHostPath(name.c_str(), path, sizeof path, MARSH_PATH_EXISTING))
        return path;
    SetIoErr(savedError);
    return name;
}

bool parseType(const std::string &value, UBYTE &type)
{
    for (const TypeName &entry : TYPE_NAMES)
        if (strcasecmp(entry.name, value.c_str()) == 0) {
            type = entry.type;
            return true;
        }
    return false;
}

// Expects a line without leading blanks, since the key runs up to the first blank or tab. Keys are
// case-sensitive and an unknown one fails. A repeated key overwrites the earlier value, except
// tooltype, which adds an entry each time.
bool parseLine(const std::string &line, const std::string &iconPath, IconRecord &icon)
{
    const auto blank = line.find_first_of(" \t");
    const std::string key = line.substr(0, blank);
    const std::string raw = blank == std::string::npos ? "" : line.substr(blank + 1);
    const std::string value = trimmed(raw);
    if (key == "type")
        return parseType(value, icon.do_Type);
    if (key == "defaulttool") {
        icon.defaultTool = value;
        return true;
    }
    if (key == "image") {
        if (value.empty())
            return false;
        icon.imageFile = resolveImage(iconPath, value);
        return true;
    }
    if (key == "stack") {
        LONG size = 0;
        // The number must fill the whole value: "4096" uses 4 of 4 characters, while "4096k" uses
        // 4 of 5 and fails. An empty value fails as well, as -1 is not 0.
        if (StrToLong(value.c_str(), &size) != static_cast<LONG>(value.size()) || size < 0)
            return false;
        icon.do_StackSize = size;
        return true;
    }
    if (key == "tooltype") {
        if (value.empty())
            return false;
        icon.toolTypes.push_back(value);
        return true;
    }
    return false;
}

bool parseIcon(const std::string &data, const std::string &iconPath, IconRecord &icon)
{
    if (!isText(data))
        return false;
    const std::vector<std::string> lines = splitLines(data);
    if (lines.empty() || trimmed(lines[0]) != FIRST_LINE)
        return false;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        if (!parseLine(lines[i].substr(lines[i].find_first_not_of(" \t")), iconPath, icon))
            return false;
    }
    return true;
}

void publish(IconRecord &icon)
{
    icon.do_Version = FORMAT_VERSION;
    icon.do_DefaultTool = icon.defaultTool.data();
    for (std::string &entry : icon.toolTypes)
        icon.toolTypeArray.push_back(entry.data());
    icon.toolTypeArray.push_back(nullptr);
    icon.do_ToolTypes = icon.toolTypeArray.data();
    icon.do_ImageFile = icon.imageFile.empty() ? nullptr : icon.imageFile.data();
}

bool sameIgnoringCase(const char *a, const char *b, size_t length) { return strncasecmp(a, b, length) == 0; }

// libpng reports a broken file by jumping back here out of its reading, so nothing
// that needs a destructor lives in this frame: the caller owns the pixels and the rows.
// libpng reads the picture from the bytes already in memory.
struct PNGSource {
    const std::string &bytes;
    size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep dest, size_t length)
{
    auto *source = static_cast<PNGSource *>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->at)
        png_error(png, "the file ends early");
    std::memcpy(dest, source->bytes.data() + source->at, length);
    source->at += length;
}

bool readPNGRows(png_structp png, png_infop info, PNGSource *source, std::vector<png_byte> &rgba,
                 std::vector<png_bytep> &rows, png_uint_32 &width, png_uint_32 &height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, MARSH_ICON_IMAGE_MAX_SIDE, MARSH_ICON_IMAGE_MAX_SIDE);
    png_set_read_fn(png, source, readFromMemory);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Whatever the file holds, it is read as 8-bit red, green, blue and alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return false;
    rgba.assign(size_t(width) * height * 4, 0);
    for (png_uint_32 y = 0; y < height; y++)
        rows.push_back(rgba.data() + size_t(y) * width * 4);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// A picture that reads well but for a harmless flaw (an odd colour profile, say) is
// shown without a word; a broken one is named by libpng's error line.
void ignoreWarning(png_structp, png_const_charp) {}

bool decodePNG(const std::string &bytes, std::vector<png_byte> &rgba, png_uint_32 &width, png_uint_32 &height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_bytep> rows;
    PNGSource source{bytes};
    const bool ok = readPNGRows(png, info, &source, rgba, rows, width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

}  // namespace

struct DiskObject *GetDiskObject(CONST_STRPTR name)
{
    if (!name) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    const std::string infoName = std::string(name) + ".info";
    char path[PATH_MAX];
    if (!MarshHostPath(infoName.c_str(), path, sizeof path, MARSH_PATH_EXISTING))
        return nullptr;
    const auto data = readSmallFile(path, LARGEST_ICON);
    if (!data)
        return nullptr;
    auto *icon = MarshNewRecord<IconRecord>();
    if (!icon) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    icon->do_Type = WBTOOL;
    if (data->size() > LARGEST_ICON || !parseIcon(*data, path, *icon)) {
        delete icon;
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return nullptr;
    }
    publish(*icon);
    return icon;
}

void FreeDiskObject(struct DiskObject *diskObj) { delete static_cast<IconRecord *>(diskObj); }

// Returns a pointer into the matching entry, not a copy, so it lives as long as the array. For
// "STACK", the entry "stack=4096" gives "4096", a bare "STACK" gives an empty string, and
// "STACKSIZE=1" is passed over. Entries starting with '(' are skipped, and the first match wins.
STRPTR FindToolType(CONST_STRPTR const *toolTypeArray, CONST_STRPTR typeName)
{
    if (!toolTypeArray || !typeName)
        return nullptr;
    const size_t length = strlen(typeName);
    for (CONST_STRPTR const *entry = toolTypeArray; *entry; entry++) {
        const char *text = *entry;
        if (text[0] == '(' || !sameIgnoringCase(text, typeName, length))
            continue;
        // The comparison matched length characters, so text is at least that long and text[length]
        // can be read.
        if (text[length] == '\0')
            return const_cast<STRPTR>(text + length);
        if (text[length] == '=')
            return const_cast<STRPTR>(text + length + 1);
    }
    return nullptr;
}

// Compares value with each whole alternative between bars: "png" matches "ILBM|PNG", but "PN" does
// not. An empty value matches an empty alternative, including an empty typeString.
BOOL MatchToolValue(CONST_STRPTR typeString, CONST_STRPTR value)
{
    if (!typeString || !value)
        return FALSE;
    const size_t length = strlen(value);
    const char *alternative = typeString;
    while (true) {
        const char *bar = strchr(alternative, '|');
        const size_t altLength = bar ? static_cast<size_t>(bar - alternative) : strlen(alternative);
        if (altLength == length && sameIgnoringCase(alternative, value, length))
            return TRUE;
        if (!bar)
            return FALSE;
        alternative = bar + 1;
    }
}

struct MarshIconImage *MarshReadIconImage(const struct DiskObject *icon)
{
    if (!icon || !icon->do_ImageFile) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    const auto bytes = readSmallFile(icon->do_ImageFile, LARGEST_ICON_IMAGE);
    if (!bytes)
        return nullptr;
    std::vector<png_byte> rgba;
    png_uint_32 width = 0, height = 0;
    const bool decoded = decodePNG(*bytes, rgba, width, height);
    if (!decoded || width == 0 || height == 0) {
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return nullptr;
    }
    const size_t count = size_t(width) * height;
    ULONG *pixels = MarshAllocationAllowed(count * sizeof(ULONG)) ? new (std::nothrow) ULONG[count] : nullptr;
    auto *image = pixels ? MarshNewRecord<MarshIconImage>(width, height, pixels) : nullptr;
    if (!image) {
        delete[] pixels;
        SetIoErr(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    for (size_t i = 0; i < count; i++) {
        const png_byte *p = &rgba[i * 4];
        image->pixels[i] = ULONG(p[3]) << 24 | ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | ULONG(p[2]);
    }
    return image;
}

void MarshFreeIconImage(struct MarshIconImage *image)
{
    if (!image)
        return;
    // The record owns its pixel array, which has to go first while the pointer to it can still be
    // read.
    delete[] image->pixels;
    delete image;
}
