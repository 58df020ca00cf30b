// Writes the generated seed inputs into <corpus>/<target>/: saved
// configuration documents and device database images. Run it again when the
// document or the tables change; inputs that once found a fault are kept
// beside these by hand.
#include "DeviceDatabase.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

void write(const std::filesystem::path& file, const void* data, size_t size)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void write(const std::filesystem::path& file, const std::string& text)
{
    write(file, text.data(), text.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus = argv[1];

    // Saved documents in several forms, and texts the loader must refuse.
    int n = 0;
    for (const DeviceProductType type : {0u, 2u, 3u, 12u}) {
        for (const char* indent : {"-1", "0", "2"}) {
            fuzz::Handle handle;
            config_setDeviceProductType(handle.get(), type);
            config_setIndex(handle.get(), "therapyMode", static_cast<size_t>(n % 5));
            set_option(handle.get(), "json.indent", indent);
            write(corpus / "config_document" / ("saved-" + std::to_string(n++) + ".json"),
                  fuzz::saveConfiguration(handle.get()));
        }
    }
    write(corpus / "config_document" / "empty-object.json", "{}");
    write(corpus / "config_document" / "comment.json", "/* c */ {\"checksum\":\"0\",\"data\":{}}");

    // Byte streams that the structure-aware targets read as choices.
    std::mt19937 random(20240613);
    for (const char* target : {"config_document_structured", "host_operations"}) {
        for (int i = 0; i < 8; ++i) {
            std::vector<unsigned char> bytes(static_cast<size_t>(16 << (i % 4)));
            for (auto& byte : bytes) {
                byte = static_cast<unsigned char>(random());
            }
            write(corpus / target / ("random-" + std::to_string(i)), bytes.data(), bytes.size());
        }
    }

    // Device images: the empty tables, tables with rows, and the
    // write-ahead-log header that devices write.
    const auto empty = fuzz::deviceImage(false);
    auto rows = fuzz::deviceImage(true);
    write(corpus / "database_image" / "tables.db", empty.data(), empty.size());
    write(corpus / "database_image" / "rows.db", rows.data(), rows.size());
    rows[18] = 2;
    rows[19] = 2;
    write(corpus / "database_image" / "rows-wal.db", rows.data(), rows.size());
    return 0;
}
