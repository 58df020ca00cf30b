/*
 * WystDll.h - the exported functions of the device data library; plain C
 * (C99 and later) and C++. The types and codes are in WystTypes.h.
 *
 * The library reads and changes a device configuration, lists the therapy
 * history and computes therapy statistics from the device's SQLite database,
 * which the host hands over as a byte image (loadDb). It never writes that
 * database.
 *
 * THE CONTRACT
 *
 * Handles and neutral results.
 *   createHandle makes a handle; it is valid until its freeHandle returns.
 *   Every export but createHandle, set_logger, version and config_parameterIds
 *   takes the handle first. Each handle holds its own configuration, loaded
 *   image, statistic selection and options. A call that cannot answer gives
 *   the export's NEUTRAL RESULT (false, 0, NULL, or nothing changed) and, as
 *   listed at each export, a log line. Several neutral results are also
 *   ordinary answers (index 0, unit 0, false): the log line, where there is
 *   one, tells them apart.
 *   A handle that was freed is a dangling pointer, not an argument the
 *   library can test.
 *
 * Text answers (the two-call buffer protocol).
 *   An export that answers a text copies it, with its terminating zero, into
 *   the caller's buffer and returns the size the buffer needs, terminator
 *   included, whether or not it held the text. The text is written only when
 *   size >= that need; the rest of the buffer is then set to zero. A buffer
 *   too small is left as it was, with the ERROR line
 *       buffer to small, should be at least <n>
 *   (spelt so; its function field is "size_t copy_string_to_buffer(const
 *   string&, char*, size_t)"). A null buffer or a size of 0 answers 0, with
 *   the line listed at the export, except config_parameterIds, which answers
 *   its size for them as well. So a host asks twice: once with a small
 *   buffer for the size, once with a buffer of that size. 0 means no
 *   answer: every text needs at least its terminator. JSON answers are one
 *   JSON text each, laid out by the handle's "json.indent" option
 *   (set_option). The three history lists render once for the pair: a fill
 *   with the same export, arguments and indent on the same image copies
 *   what its probe rendered; every probe renders anew.
 *
 * Threads and refusal.
 *   Calls on different handles may run at the same time on any threads; they
 *   share nothing but the log callback. A handle serves one call at a time,
 *   from whichever thread; the library does not wait for it. A call on a
 *   handle that is in a call already (from another thread, or from the log
 *   callback during a line of that call) is refused: it gives its neutral
 *   result and one ERROR line under its own function field,
 *       <export> refused: the handle is in a call
 *   and the running call goes on untouched. A call refused from the callback
 *   while it receives a refusal line of its own thread writes no line, so a
 *   callback that calls in at every line cannot recurse without end.
 *   freeHandle on a handle in a call writes its "Delete handle" line and
 *   frees the handle when that call returns; until then every call on it,
 *   freeHandle included, is refused. Exports without a handle, and calls on
 *   other handles, are served from the callback as usual.
 *   set_logger and the "log.stdout" option are process-wide: they replace the
 *   one callback for every handle. A thread that delivers a line when another
 *   replaces the callback may still call the old one.
 *   On Windows the DLL takes one TLS index when it is loaded and does not
 *   load when none is free.
 *
 * Out of memory.
 *   No exception crosses an export, a failed allocation included: the export
 *   gives its neutral result and an ERROR line that names the exception,
 *       <export> threw exception: <what>      e.g. <what> = std::bad_alloc
 *   <export> is the export's name, except "Best therapy compliance period"
 *   for statistic_bestCompliancePeriod and "Therapy usage periods" for
 *   statistic_therapyPeriods; loadDb, statistic_value and statistic_usageDays
 *   mostly catch it themselves and write the lines listed with them. The
 *   handle stays usable and then answers as a fresh one with the same image.
 *   A change of the configuration (config_setValue, config_setIndex,
 *   config_loadFromJson, config_setDeviceProductType, config_viewProgram,
 *   config_viewActiveProgram) that answers true is complete; one that fails
 *   with a log line (WARN, ERROR or FATAL), a shortage included, answers
 *   false (the view exports answer nothing) and leaves the values, states,
 *   product type and program view exactly as they were. A failed loadDb
 *   leaves the previous image in place.
 *
 * Log lines.
 *   Each line reaches the callback (set_logger) as one zero-terminated text
 *   without a newline, valid only during the call, on the thread of the call
 *   that writes it:
 *       LEVEL|file:function:line|message
 *   LEVEL is TRACE, DEBUG, INFO, WARN, ERROR or FATAL. The library filters
 *   nothing and adds no time stamp. file is named from the source root
 *   ("WYST_DLL/Sources/DllMain.cpp"). function is, for the lines of an
 *   export, a fixed signature text the same on every platform (e.g. "bool
 *   loadDb(DllHandle, const unsigned char*, size_t)"); lines from deeper in
 *   the library name their function as the compiler prints it and may hold
 *   "::". Parse a line as: level up to the first '|', message after the
 *   second '|', line number after the last ':' before it. Messages quoted
 *   below are exact, spelling included; <x> stands for a value. Lines other
 *   than those listed may come from inside the library (DEBUG query lines,
 *   database errors before a loadDb failure, and the like).
 *   A line shorter than 2 KiB takes no memory. A longer one that meets a
 *   shortage of memory is delivered as far as it got (never splitting a
 *   UTF-8 character) followed by " [cut]"; the call then fails with its
 *   neutral result and its ERROR line (as under Out of memory), except
 *   set_option, which answers true with its line cut.
 *
 * Floating point.
 *   Every export runs with all floating-point exceptions masked, x87 and
 *   SSE: on entry it clears the pending x87 flags and masks the x87
 *   exceptions, loads MXCSR with 0x1F80 (all masked, round to nearest, no
 *   flush to zero) and sets the x87 precision control to 64 bits and
 *   rounding to nearest, for its grid arithmetic in long double. On return
 *   the host gets its x87 control word, MXCSR and pending flags back
 *   exactly as they were; flags raised inside are dropped. So a host that
 *   unmasks exceptions gets no trap (on Windows no structured exception)
 *   from the library, and a host at 53-bit precision (Visual C++) gets the
 *   answers a 64-bit one gets. Before each call of the log callback the
 *   flags the export raised are cleared; after it the control words the
 *   export ran with are put back if the callback changed them. Outside x86,
 *   <fenv.h> holds and restores the environment alike.
 */
#ifndef WYST_DLL_H
#define WYST_DLL_H

#include "WystTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Frame ============================================================== */

/* A new handle: the default configuration of product type 2, no image, no
   selection, no options. Neutral: NULL.
   INFO  "Created handle for DLL in version <major>.<minor>.<patch>" */
WYST_API void* WYST_CALL createHandle(void);

/* Frees the handle (deferred while it is in a call, see the contract).
   DEBUG "Delete handle"; a null handle: ERROR "invalid handle". */
WYST_API void WYST_CALL freeHandle(DllHandle handle);

/* Loads the device database: data holds size bytes of an SQLite database
   file. The library copies them and never writes them; the caller may free
   them after the call. On success the image replaces the handle's previous
   one and true is answered; on failure the previous image stays and false is
   answered. The statistic selection is not renewed by a load: call
   statistic_selectPeriod after it.
   INFO  "[Db] Loaded DB"
   ERROR "Exception while loading db: <why>" (often after a line of the
         cause), or "Unkown error while loading db", then
   ERROR "[Db] Error loading DB" - alone for a null handle, null data or
         size 0. */
WYST_API bool WYST_CALL loadDb(DllHandle handle, const unsigned char* data, size_t size);

/* Sets the process-wide log callback; NULL drops every line. Its own line
   goes to the new callback: DEBUG "logcallback registered". */
WYST_API void WYST_CALL set_logger(log_callback callback);

/* Sets an option of the handle; true once it is set.
   "json.indent": the indent of the handle's JSON answers, read as C++
     std::stoi reads it (leading blanks and sign, digits, the rest ignored:
     "2.5" is 2). Unset or 0: one member per line, not indented; n > 0: n
     blanks per level; negative: one line. A text without a number, or out of
     the int range, makes every JSON answer fail, until another is set, with
     an ERROR line "... threw exception: stoi: json.indent '<text>' is not a
     whole number" (or "... is out of the int range").
   "log.stdout": "true" prints every line of the process on standard output
     instead of the callback; any other value removes every callback. It is
     not stored on the handle.
   Any other key is stored and has no effect.
   DEBUG "setting option: <key> = <value>"; a null handle, key or value:
   false and ERROR "invalid handle". */
WYST_API bool WYST_CALL set_option(DllHandle handle, const char* key, const char* value);

/* The library's version: major | minor << 8 | patch << 16. No line. */
WYST_API uint32_t WYST_CALL version(void);

/* ==== Configuration ======================================================
   Each handle holds one device configuration: 19 device parameters and four
   programs of 60 program parameters, each parameter with a range of values
   numbered by index from 0. A parameter is named by its id (the list:
   config_parameterIds), matched byte for byte up to its terminating zero.
   Program parameters answer for the shown program: the active one, unless
   config_viewProgram shows another. Values pass in the caller's ValueVariant.
   Common lines:
   ERROR "invalid input" - a null handle, id or pointer argument (not
         config_setValue, which answers false without a line);
   ERROR "id not found: <id>" - an unknown id, except for config_index,
         config_indexCount and config_setIndex, which answer their neutral
         result without a line. */

/* The index of the parameter's value in its range. Neutral: 0. */
WYST_API size_t WYST_CALL config_index(DllHandle handle, const char* id);
/* The number of values in the parameter's range (at least 1). Neutral: 0. */
WYST_API size_t WYST_CALL config_indexCount(DllHandle handle, const char* id);
/* Sets the value of that index, subject to the rules; answers whether the
   parameter then holds that value (false for a value a rule excludes).
   An index >= config_indexCount: false and
   FATAL "Index out of range: <index> (size is <count>)". Neutral: false. */
WYST_API bool WYST_CALL config_setIndex(DllHandle handle, const char* id, size_t index);
/* The unit code of the parameter's values (see Unit in WystTypes.h).
   Neutral: 0, which is also the code of values without a unit. */
WYST_API Unit WYST_CALL config_unit(DllHandle handle, const char* id);
/* The index of the parameter's default value for the handle's product type.
   Neutral: 0. */
WYST_API size_t WYST_CALL config_defaultIndex(DllHandle handle, const char* id);
/* Whether the parameter is available and enabled. Neutral: false. */
WYST_API bool WYST_CALL config_isEnabled(DllHandle handle, const char* id);
/* Whether the parameter applies under the present settings (the therapy
   mode, for instance). Neutral: false. */
WYST_API bool WYST_CALL config_isAvailable(DllHandle handle, const char* id);
/* Whether it is one of the 60 program parameters. Neutral: false. */
WYST_API bool WYST_CALL config_isProgramParameter(DllHandle handle, const char* id);
/* The ValueState of the index: 0 the parameter is unavailable (whatever
   the index), 2 out of range (index >= the count), 3 constrained (a rule
   excludes its value), 1 selectable. Neutral: 0. */
WYST_API ValueState WYST_CALL config_stateOfIndex(DllHandle handle, const char* id, size_t index);
/* Whether the parameter is available and its value carries the special
   value *specialValue (see SpecialValue). Neutral: false. */
WYST_API bool WYST_CALL config_is(DllHandle handle, const char* id, const SpecialValue* specialValue);
/* Writes the value into *result: type, unit and the field of the type (see
   ValueVariant); clears stringValue and leaves the other fields as they
   were. A text of 32 bytes or more cannot be shown: type 0, with ERROR
   "String to long, increase string size" and ERROR "Unkown type", and the
   answer is still true. Neutral: false, *result untouched. */
WYST_API bool WYST_CALL config_value(DllHandle handle, const char* id, ValueVariant* result);
/* The value of that index, written as config_value writes. An index >= the
   count: false, *result untouched, and
   FATAL "Index out of range: <index> (size is <count>)". Neutral: false. */
WYST_API bool WYST_CALL config_valueOfIndex(DllHandle handle, const char* id, size_t index, ValueVariant* result);
/* Hands the value to the parameter, read from the field its kind takes:
   bool type 1 (boolValue, any non-zero byte is true), float type 2
   (floatValue), int type 4 (intValue), text type 5 (stringValue up to its
   first zero, at most 32 bytes), enumeration any type >= 100 (intValue).
   Answers true once handed over: the parameter fits a float to the nearest
   value of its range (infinities to its ends), and takes, adjusts or
   refuses the value by its rules; config_value reads what it then holds.
   A type that does not fit: false, nothing changed, with
   ERROR "Wrong enum type" (enumerations only), ERROR "Unknown type '<type>'"
   and ERROR "Type '<type>' does not fit '<id>', nothing changed".
   A NaN: false, nothing changed, ERROR "config_setValue threw exception:
   <Name>: NaN is not a value, nothing changed".
   A null handle, id or value: false without a line. */
WYST_API bool WYST_CALL config_setValue(DllHandle handle, const char* id, const ValueVariant* value);
/* The special-value code the parameter gives that value (0 none, 2 off,
   3 auto; NaN and infinities 0). The value is read as config_setValue reads
   it; a type that does not fit reads as the kind's zero value, after its
   ERROR lines. Neutral: 0. */
WYST_API SpecialValue WYST_CALL config_specialValueFromValue(DllHandle handle, const char* id, const ValueVariant* value);
/* The 79 parameter ids, in ascending byte order, joined by ',' (1266 bytes
   with the terminator). Needs no handle. A null buffer or a size of 0
   answers the size too, with the "buffer to small" line. */
WYST_API size_t WYST_CALL config_parameterIds(char* buffer, size_t size);
/* The product type of the configuration; 2 for a new handle. Neutral: 0. */
WYST_API DeviceProductType WYST_CALL config_deviceProductType(DllHandle handle);
/* Sets the product type: any code is taken, and the values are carried over
   and fitted to the rules of the new type (the same code changes nothing).
   true; false only on failure, with its ERROR line. Neutral: false. */
WYST_API bool WYST_CALL config_setDeviceProductType(DllHandle handle, DeviceProductType type);
/* Shows program 0 to 3 (the activeProgram value minus 1): program
   parameters read and write it until config_viewActiveProgram, whatever
   becomes active meanwhile. Any other number is ignored without a line. */
WYST_API void WYST_CALL config_viewProgram(DllHandle handle, size_t program);
/* Ends the view: program parameters follow the active program again. */
WYST_API void WYST_CALL config_viewActiveProgram(DllHandle handle);
/* The configuration as a JSON document (text answer, "json.indent"): an
   object {"checksum", "data": {"content": {"device", "deviceProductType",
   "programs" (4)}, "type": "zelvo::config::TherapyConfiguration", "version":
   2}, "version": 1} whose checksum is a salted SHA-256 of its data (the
   salt is a build setting).
   A null buffer or size 0: ERROR "invalid input". Neutral: 0. */
WYST_API size_t WYST_CALL config_saveToJson(DllHandle handle, char* buffer, size_t size);
/* Loads a document that config_saveToJson wrote (older versions upgraded),
   whole or not at all, product type included (one of 0, 1, 2, 3, 11, 12).
   The text ends at its first zero byte or after size bytes. Refusals answer
   false with the configuration as it was:
   ERROR "invalid checksum" (also a document of a build with another salt);
   WARN  "Error parsing therapy configuration: <id>:<what>" (no JSON, or
         nesting deeper than 257 levels);
   WARN  "Invalid values in therapy configuration: <id>:<what>",
         "Invalid format in therapy configuration: <what>",
         "Invalid checksum in therapy configuration", "Invalid version",
         "Invalid Type", or WARN "product type not found" then
         WARN "InvalidProductType: <code>", or "Unknown execption".
   A null handle or text, or size 0: ERROR "invalid input". */
WYST_API bool WYST_CALL config_loadFromJson(DllHandle handle, const char* text, size_t size);

/* ==== History ============================================================
   Device times are tick counts of the device's monotonic clock in
   nanoseconds (int64_t). The lists hold the incidents of the loaded
   database whose tick lies in [from, from + duration], both ends included
   (an alarm by its begin; the end saturates at INT64_MAX).
   Times in the answers are the device's wall clock as "YYYY-MM-DDTHH:MM:SS".
   Text answers, JSON, "json.indent". Each list writes first (history_alarms
   after the argument test) DEBUG "(<from>, <duration>, <size>)". A null
   handle or buffer, size 0, from < 0 or duration <= 0: 0 and
   DEBUG "Invalid input". No database loaded: 0 with DEBUG "Invalid handle"
   and DEBUG "IncidentProvider not initialized". A damaged list fails with
   its ERROR lines on every call until the next load. Neutral: 0. */

/* {"alarms": [{"acks": [times before the end] (when any), "begin", "code",
   "end" (when ended), "id", "name", "program", "reset" (the last
   acknowledgement at or after the end, when any)}]}. An active program
   stored as no integer shows as 0, with WARN "The active program in force
   at tick <tick> is no integer; the alarm shows program 0". */
WYST_API size_t WYST_CALL history_alarms(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* {"events": [{"code", "datetime", "id", "name", "state" ("Start", "End" or
   "Occured", spelt so), "timepoint" (its tick)}]}. */
WYST_API size_t WYST_CALL history_events(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* {"parameters": [{"datetime", "id", "name", "program" (program parameters
   only), "timepoint" (its tick)}]}: the parameter changes. */
WYST_API size_t WYST_CALL history_parameters(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* The configuration in force at the tick (negative: the latest), as the
   document config_saveToJson writes, built for productType (any code).
   DEBUG "(<tick>, <productType>, <size>)" first; a null handle or buffer or
   size 0: 0 and DEBUG "Invalid input"; no database: as the lists.
   WARN "Missing value for '<id>'" for each field the history gives no
   usable value for. Neutral: 0. */
WYST_API size_t WYST_CALL history_config(DllHandle handle, int64_t tick, DeviceProductType productType, char* buffer, size_t size);
/* The ticks at which the device's wall clock showed *dateTime, as a JSON
   array of numbers: one per clock period that showed it (a date shown twice
   after the clock was set back gives both), [] for a date the clock skipped
   or never showed. TRACE "handle = 0x<handle>, dateTime = DateTime{<year>,
   <month>,<day> <hour>:<minute>:<second>}, buffer = 0x<buffer> , size =
   <size>" first (when dateTime is not null; no blank after the commas
   within the braces). A null handle, dateTime or buffer, size 0 or no
   database loaded: 0 and WARN "Invalid input". */
WYST_API size_t WYST_CALL history_dateToTimepoints(DllHandle handle, const DateTime* dateTime, char* buffer, size_t size);

/* ==== Statistics =========================================================
   Computed from what loadDb read. statistic_selectPeriod evaluates the
   selected period and the whole recording; every other statistic export but
   statistic_recordingPeriod reads that evaluation, so before the first
   selection every answer is empty or fails. Dates are the device's wall
   clock. A selection that ends at 00:00:00 counts every record, one that
   ends at 12:00:00 the records of firmware 1.5.2 and later, any other end
   none. Text answers are JSON with "json.indent"; date-times in them read
   "YYYY-MM-DDTHH:MM:SS".
   ProgramSelection: 0 all programs, 1 to 4 one. ComplianceOption: 1 net
   usage (usage minus deducted time), 2 deducted time, any other value usage. */

/* The first and last time of the recorded scopes into *begin and *end.
   false (outputs untouched, no line) without a database or a recording, or
   for a null handle, begin or end. */
WYST_API bool WYST_CALL statistic_recordingPeriod(DllHandle handle, DateTime* begin, DateTime* end);
/* Selects and evaluates [*begin, *end]; the handle keeps the evaluation
   until the next selection. A selection of more than 36525 days is refused:
   ERROR "statistic_selectPeriod threw exception: <why>", the previous
   selection stays. A recording that cannot be evaluated (more than 36525
   days) is taken with ERROR "The recording cannot be evaluated: <why>"; then
   only the answers that read the whole recording fail (ids 106, 403, 506 and
   statistic_therapyPeriods). A null handle, begin or end: nothing, no line. */
WYST_API void WYST_CALL statistic_selectPeriod(DllHandle handle, const DateTime* begin, const DateTime* end);
/* The window of `days` consecutive days of the selection that holds the
   most compliant days (usage by `option` of at least `minutes` minutes);
   of equal windows the most recent, and the whole selection when it is
   shorter. Answers the number of compliant days in it (0 is an answer too)
   and writes its first and last bound into *begin and *end.
   TRACE "Find best therapy compliance period". days 0: ERROR "Best therapy
   compliance period threw exception: Window size is zero"; before a
   selection the same line with its reason. A null handle, begin or end:
   0 without a line. Neutral: 0, outputs untouched. */
WYST_API size_t WYST_CALL statistic_bestCompliancePeriod(DllHandle handle, size_t days, ComplianceOption option,
                                                         uint32_t minutes, DateTime* begin, DateTime* end);
/* The statistic `id` (see Statistics) of `program` over the selection, into
   *value: type 3 with doubleValue or 6 with uintValue, and unit; other
   fields untouched. threshold means what the id says (minutes, a
   percentile rank or a sample limit). true when the value exists; false
   without a line for an unknown id (*value untouched; the program is tested
   first) and for a value the selection has none of (no day, no use: type
   and unit written).
   TRACE "Calculate statistic ID <id> for program <program> with threshold
   <threshold>". ERROR "Statistic for ID <id> threw exception: <why>" for
   data that cannot give the value, a program other than 0 to 4, or a
   threshold out of range. A null handle or value, or no database loaded:
   false and ERROR "invalid input". */
WYST_API bool WYST_CALL statistic_value(DllHandle handle, Statistics id, ProgramSelection program,
                                        ComplianceOption option, uint32_t threshold, ValueVariant* value);
/* For id 510 only: the days of the selection whose SpO2 samples of
   `program` last at least `threshold` minutes, as a JSON array of one
   date-time per day (for the usual selection the day's start); option is
   not used. A program other than 0 to 4: 0 and ERROR "Used statistic days
   for ID <id> threw exception: <why>"; then another id: 0 and
   ERROR "Unsupported ID <id>". TRACE
   "Calculating statistic days using ID <id> for program <program> with
   threshold <threshold>". A null handle or buffer, or size 0: 0 and
   ERROR "invalid input". */
WYST_API size_t WYST_CALL statistic_usageDays(DllHandle handle, Statistics id, ProgramSelection program,
                                              ComplianceOption option, uint32_t threshold, char* buffer, size_t size);
/* The therapies of the whole recording, its days aligned onto the
   selection's times of day: a JSON array of {"begin": date-time,
   "duration": seconds, "program": 1 to 4}, program by program, each in day
   order. TRACE "List therapy usage periods". A null handle or buffer, or
   size 0: 0 without a line. */
WYST_API size_t WYST_CALL statistic_therapyPeriods(DllHandle handle, char* buffer, size_t size);
/* The configuration in force 1 ns before the selection ends (in the newest
   clock period that overlaps the selection, before that period's end if it
   ends first), as history_config answers it for that tick, lines included.
   0 without a line when no database is loaded, before a selection, when no
   clock period overlaps the selection, or for a null handle. A selection
   beyond the device's 64-bit time: ERROR "statistic_config threw exception:
   <why>". */
WYST_API size_t WYST_CALL statistic_config(DllHandle handle, DeviceProductType productType, char* buffer, size_t size);

/* ==== Pointer types ======================================================
   One per export, wyst_<export>_fn, for hosts that find the exports at run
   time (dlsym, GetProcAddress); each carries the calling convention. */
typedef void*(WYST_CALL* wyst_createHandle_fn)(void);
typedef void(WYST_CALL* wyst_freeHandle_fn)(DllHandle);
typedef bool(WYST_CALL* wyst_loadDb_fn)(DllHandle, const unsigned char*, size_t);
typedef void(WYST_CALL* wyst_set_logger_fn)(log_callback);
typedef bool(WYST_CALL* wyst_set_option_fn)(DllHandle, const char*, const char*);
typedef uint32_t(WYST_CALL* wyst_version_fn)(void);
typedef size_t(WYST_CALL* wyst_config_index_fn)(DllHandle, const char*);
typedef size_t(WYST_CALL* wyst_config_indexCount_fn)(DllHandle, const char*);
typedef bool(WYST_CALL* wyst_config_setIndex_fn)(DllHandle, const char*, size_t);
typedef Unit(WYST_CALL* wyst_config_unit_fn)(DllHandle, const char*);
typedef size_t(WYST_CALL* wyst_config_defaultIndex_fn)(DllHandle, const char*);
typedef bool(WYST_CALL* wyst_config_isEnabled_fn)(DllHandle, const char*);
typedef bool(WYST_CALL* wyst_config_isAvailable_fn)(DllHandle, const char*);
typedef bool(WYST_CALL* wyst_config_isProgramParameter_fn)(DllHandle, const char*);
typedef ValueState(WYST_CALL* wyst_config_stateOfIndex_fn)(DllHandle, const char*, size_t);
typedef bool(WYST_CALL* wyst_config_is_fn)(DllHandle, const char*, const SpecialValue*);
typedef bool(WYST_CALL* wyst_config_value_fn)(DllHandle, const char*, ValueVariant*);
typedef bool(WYST_CALL* wyst_config_valueOfIndex_fn)(DllHandle, const char*, size_t, ValueVariant*);
typedef bool(WYST_CALL* wyst_config_setValue_fn)(DllHandle, const char*, const ValueVariant*);
typedef SpecialValue(WYST_CALL* wyst_config_specialValueFromValue_fn)(DllHandle, const char*, const ValueVariant*);
typedef size_t(WYST_CALL* wyst_config_parameterIds_fn)(char*, size_t);
typedef DeviceProductType(WYST_CALL* wyst_config_deviceProductType_fn)(DllHandle);
typedef bool(WYST_CALL* wyst_config_setDeviceProductType_fn)(DllHandle, DeviceProductType);
typedef void(WYST_CALL* wyst_config_viewProgram_fn)(DllHandle, size_t);
typedef void(WYST_CALL* wyst_config_viewActiveProgram_fn)(DllHandle);
typedef size_t(WYST_CALL* wyst_config_saveToJson_fn)(DllHandle, char*, size_t);
typedef bool(WYST_CALL* wyst_config_loadFromJson_fn)(DllHandle, const char*, size_t);
typedef size_t(WYST_CALL* wyst_history_alarms_fn)(DllHandle, int64_t, int64_t, char*, size_t);
typedef size_t(WYST_CALL* wyst_history_events_fn)(DllHandle, int64_t, int64_t, char*, size_t);
typedef size_t(WYST_CALL* wyst_history_parameters_fn)(DllHandle, int64_t, int64_t, char*, size_t);
typedef size_t(WYST_CALL* wyst_history_config_fn)(DllHandle, int64_t, DeviceProductType, char*, size_t);
typedef size_t(WYST_CALL* wyst_history_dateToTimepoints_fn)(DllHandle, const DateTime*, char*, size_t);
typedef bool(WYST_CALL* wyst_statistic_recordingPeriod_fn)(DllHandle, DateTime*, DateTime*);
typedef void(WYST_CALL* wyst_statistic_selectPeriod_fn)(DllHandle, const DateTime*, const DateTime*);
typedef size_t(WYST_CALL* wyst_statistic_bestCompliancePeriod_fn)(DllHandle, size_t, ComplianceOption, uint32_t,
                                                                  DateTime*, DateTime*);
typedef bool(WYST_CALL* wyst_statistic_value_fn)(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t,
                                                 ValueVariant*);
typedef size_t(WYST_CALL* wyst_statistic_usageDays_fn)(DllHandle, Statistics, ProgramSelection, ComplianceOption,
                                                       uint32_t, char*, size_t);
typedef size_t(WYST_CALL* wyst_statistic_therapyPeriods_fn)(DllHandle, char*, size_t);
typedef size_t(WYST_CALL* wyst_statistic_config_fn)(DllHandle, DeviceProductType, char*, size_t);

#ifdef __cplusplus
}
#endif

#endif
