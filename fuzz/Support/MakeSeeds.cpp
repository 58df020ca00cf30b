// Writes the generated seed inputs into <corpus>/<target>/: saved
// configuration documents, sessions at the therapy rules and device database
// images. Run it again when the document or the tables change; inputs that
// once found a fault are kept beside these by hand.
#include "DeviceDatabase.h"
#include "FuzzSupport.h"
#include "ImageInput.h"
#include "SampleDevice/SampleDevice.h"
#include "TherapyMoves.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void write(const std::filesystem::path& file, const void* data, size_t size)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void write(const std::filesystem::path& file, const std::vector<unsigned char>& bytes)
{
    write(file, bytes.data(), bytes.size());
}

// A short recording of the sample device, its pages made small.
std::vector<unsigned char> sampleImage(unsigned days)
{
    const auto path = std::filesystem::temp_directory_path() / ("wyst-fuzz-sample-" + std::to_string(days) + ".db");
    sample::Options options;
    options.days = days;
    options.seed = days;
    sample::generate(path.string(), options);
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool compacted =
        sqlite3_open(path.string().c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;", nullptr, nullptr, &error) ==
            SQLITE_OK;
    const std::string cause = error != nullptr ? error : "cannot open";
    sqlite3_free(error);
    sqlite3_close(db);
    if (!compacted) {
        throw std::runtime_error("cannot compact the sample database: " + cause);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(path);
    return image;
}

void write(const std::filesystem::path& file, const std::string& text)
{
    write(file, text.data(), text.size());
}

// Sessions at the therapy rules: for every hose system, patient type and
// therapy mode, under each product type and in each program in turn, the
// switches on, then every value parameter that the mode offers at and beyond
// its limits, and the state of each of its indices; and sessions at the device
// rules under each product type.
void writeTherapySessions(const std::filesystem::path& folder)
{
    using fuzz::therapy::Move;
    using fuzz::therapy::Moves;
    using fuzz::therapy::parameter;
    using fuzz::therapy::Place;
    const auto ids = fuzz::parameterIds();
    size_t n = 0;
    for (size_t hose = 0; hose < 3; ++hose) {
        for (size_t patient = 0; patient < 2; ++patient) {
            for (size_t mode = 0; mode < 16; ++mode, ++n) {
                const size_t type = n % std::size(fuzz::therapy::productTypes);
                const size_t program = n % 4;
                Moves moves(type);
                // The same calls on a handle tell which parameters the mode offers.
                fuzz::Handle handle;
                const DllHandle h = handle.get();
                config_setDeviceProductType(h, fuzz::therapy::productTypes[type]);
                moves.add(Move::View, {program});
                config_viewProgram(h, program);
                const std::pair<const char*, size_t> settings[] = {
                    {"hoseSystem", hose}, {"patientType", patient}, {"therapyMode", mode},
                    {"vtcEnabled", 1},    {"softStartEnabled", 1},  {"softStopEnabled", 1},
                    {"autoF", mode % 2}};
                for (const auto& [id, index] : settings) {
                    const Move move = id == std::string("hoseSystem")    ? Move::HoseSystem
                                      : id == std::string("patientType") ? Move::PatientType
                                      : id == std::string("therapyMode") ? Move::TherapyMode
                                                                         : Move::Switch;
                    if (move == Move::Switch) {
                        moves.add(move, {parameter(id), index});
                    } else {
                        moves.add(move, {index});
                    }
                    config_setIndex(h, id, index);
                }
                for (const auto& id : ids) {
                    ValueVariant value{};
                    config_value(h, id.c_str(), &value);
                    if (!config_isProgramParameter(h, id.c_str()) || !config_isAvailable(h, id.c_str()) ||
                        value.type != VALUE_VARIANT_FLOAT) {
                        continue;
                    }
                    // Every other session leaves each value at its highest.
                    const Place order[2][4] = {{Place::Highest, Place::AboveHighest, Place::Lowest, Place::BelowLowest},
                                               {Place::Lowest, Place::BelowLowest, Place::Highest, Place::AboveHighest}};
                    for (const Place place : order[n % 2]) {
                        moves.add(Move::Limit, {parameter(id), static_cast<size_t>(place)});
                    }
                    moves.add(Move::Probe, {parameter(id)});
                }
                // The timing limits: a fast breath, then inspiration times
                // that no longer fit it, and the minimum above the maximum.
                for (const char* id : {"frequency", "frequencySimv", "ti", "tiMax", "tiTimed", "frequency",
                                       "frequencySimv", "tiMin"}) {
                    moves.add(Move::Limit, {parameter(id), static_cast<size_t>(Place::Highest)});
                }
                moves.add(Move::Limit, {parameter("tiMax"), static_cast<size_t>(Place::Lowest)});
                moves.add(Move::Probe, {parameter("inspTriggerLockoutTime")});
                write(folder / ("session-" + std::to_string(n)), moves.bytes());
            }
        }
    }
    for (size_t type = 0; type < std::size(fuzz::therapy::productTypes); ++type) {
        Moves moves(type);
        moves.add(Move::Switch, {parameter("offlineMode"), type % 2})
            .add(Move::Code, {parameter("audioLevelAlarmExpert"), 4})
            .add(Move::Code, {parameter("audioLevelAlarm"), 2})
            .add(Move::Code, {parameter("guiLanguagePrimary"), 6})
            .add(Move::Code, {parameter("guiLanguageSecondary"), 6})
            .add(Move::Probe, {parameter("audioLevelAlarm")})
            .add(Move::Probe, {parameter("guiLanguageSecondary")})
            .add(Move::View, {1})
            .add(Move::Switch, {parameter("programEnabled"), 1})
            .add(Move::Limit, {parameter("activeProgram"), static_cast<size_t>(Place::Highest)})
            .add(Move::View, {4})
            .add(Move::Switch, {parameter("programEnabled"), 0})
            .add(Move::Name, {type});
        write(folder / ("device-" + std::to_string(type)), moves.bytes());
    }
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

    writeTherapySessions(corpus / "therapy_rules");

    // Device images with the parameters of their calls: the empty tables,
    // tables with rows under several selections, dates and windows, the
    // write-ahead-log header that devices write, and recordings of the
    // sample device.
    const auto images = corpus / "database_image";
    const auto empty = fuzz::deviceImage(false);
    auto rows = fuzz::deviceImage(true);
    fuzz::ImageParameters wholeDays;
    wholeDays.beginTime = 1;
    wholeDays.endDays = 3;
    wholeDays.endTime = 1;
    wholeDays.historyDuration = std::int64_t{200000} * 1'000'000'000;
    wholeDays.configTick = -1;
    wholeDays.productType = 2;
    wholeDays.threshold = 50;
    wholeDays.windowDays = 2;
    wholeDays.windowMinutes = 60;
    wholeDays.dateYear = 1;
    wholeDays.dateFields[0] = 3600;
    write(images / "tables", fuzz::imageInput(empty, wholeDays));
    write(images / "rows-noon", fuzz::imageInput(rows, wholeDays));

    fuzz::ImageParameters midnight = wholeDays;
    midnight.beginTime = 0;
    midnight.endTime = 0;
    midnight.program = 1;
    midnight.option = 1;
    midnight.windowOption = 2;
    midnight.historyFrom = std::int64_t{100} * 1'000'000'000;
    midnight.productType = 12;
    write(images / "rows-midnight", fuzz::imageInput(rows, midnight));

    fuzz::ImageParameters fields = wholeDays;
    fields.selectionMode = 1;
    fields.year = 2024;
    fields.endYearDelta = 0;
    fields.month[0] = 1;
    fields.month[1] = 1;
    fields.day[0] = 1;
    fields.day[1] = 5;
    fields.hour[1] = 12;
    fields.program = 2;
    fields.dateMode = 1;
    fields.dateYear = 2024;
    fields.dateFields[0] = 1;
    fields.dateFields[1] = 1;
    fields.dateFields[2] = 13;
    write(images / "rows-fields", fuzz::imageInput(rows, fields));

    rows[18] = 2;
    rows[19] = 2;
    write(images / "rows-wal", fuzz::imageInput(rows, wholeDays));

    for (const unsigned days : {3u, 7u}) {
        const auto name = "sample-" + std::to_string(days) + "-days";
        write(images / name, fuzz::imageInput(sampleImage(days), wholeDays));
    }
    return 0;
}
