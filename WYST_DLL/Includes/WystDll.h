/*
 * WystDll.h - the exported functions of the device data library; plain C
 * (C99 and later) and C++ (C++11 and later: WystTypes.h checks its layouts
 * with static_assert). The types and codes are in WystTypes.h.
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
 *   (set_option). For the three history lists, the second call with the
 *   same export, arguments and indent on the same image answers exactly the
 *   text whose size the first one gave.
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
 *   that writes it (a line break inside a message, as in a query's text, a
 *   quoted JSON document or a text the host passed, comes as one blank,
 *   with the blanks around it):
 *       LEVEL|file:function:line|message
 *   LEVEL is TRACE, DEBUG, INFO, WARN, ERROR or FATAL. The library filters
 *   nothing and adds no time stamp. file is the source file of the
 *   statement, named from the source root ("WYST_DLL/Sources/DllMain.cpp");
 *   it may lie deeper in the library than the export. function is the fixed
 *   signature text of the export that writes the line, the same on every
 *   platform, whichever part of the library the line comes from; the buffer
 *   line alone names copy_string_to_buffer (see Text answers). The text is
 *   the declaration below, but for these five:
 *       void* createHandle()
 *       config::ValueState config_stateOfIndex(DllHandle, const char*, size_t)
 *       bool config_is(DllHandle, const char*, const config::SpecialValue&)
 *       bool config_setValue(DllHandle, const char*, const ValueVariant&)
 *       config::SpecialValue config_specialValueFromValue(DllHandle,
 *           const char*, const ValueVariant&)          (on one line)
 *   Parse a line as: level up to the first '|', message after the second
 *   '|', line number after the last ':' before it (function may hold
 *   "::"). Messages quoted below are exact, spelling included; <x> stands
 *   for a value. Lines other than those listed may come from inside the
 *   library (DEBUG query lines, database errors before a loadDb failure, and
 *   the like).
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
 *   rounding to nearest. On return the host gets its x87 control word, MXCSR
 *   and pending flags back exactly as they were; flags raised inside are
 *   dropped. So a host that unmasks exceptions gets no trap (on Windows no
 *   structured exception) from the library, and a host at 53-bit precision
 *   (Visual C++) gets the answers a 64-bit one gets. Before each call of the
 *   log callback the flags the export raised are cleared; after it the
 *   control words the export ran with are put back if the callback changed
 *   them. Outside x86 the <fenv.h> environment is held and restored alike.
 *
 * Reading the exports below.
 *   Each export is described under the same four headings:
 *     Takes    the arguments and what the library reads of them;
 *     Answers  the result and what the call writes or changes;
 *     Neutral  what a call that cannot answer gives;
 *     Lines    the log lines it writes, in the order written ("none": no
 *              line of its own).
 *   A group's opening paragraph states what its exports share.
 */
#ifndef WYST_DLL_H
#define WYST_DLL_H

#include "WystTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Frame ============================================================== */

/* createHandle
   Takes:   nothing.
   Answers: a new handle: the default configuration of product type 2, no
            image, no selection, no options.
   Neutral: NULL.
   Lines:   INFO "Created handle for DLL in version <major>.<minor>.<patch>". */
WYST_API void* WYST_CALL createHandle(void);

/* freeHandle
   Takes:   a handle.
   Answers: nothing; frees the handle (when it is in a call: once that call
            returns, see Threads and refusal).
   Neutral: nothing (a null handle).
   Lines:   DEBUG "Delete handle"; a null handle: ERROR "invalid handle". */
WYST_API void WYST_CALL freeHandle(DllHandle handle);

/* loadDb
   Takes:   data, size bytes of an SQLite database file. The library copies
            them and never writes them; the caller may free them after the
            call.
   Answers: true, the image replacing the handle's previous one.
            The statistic selection is NOT renewed: until the next
            statistic_selectPeriod every statistic export answers from the
            selection made before, evaluated on the previous image, and
            writes no line about it; only statistic_recordingPeriod and
            statistic_value of ids 114 and 115 read the newly loaded image.
            Call statistic_selectPeriod after every loadDb.
   Neutral: false; the previous image stays.
   Lines:   INFO "[Db] Loaded DB".
            Failure: ERROR "Exception while loading db: <why>" (often after
            a line of the cause; the stored numbers that refuse a database
            are listed under Statistics, Stored numbers), or ERROR "Unkown
            error while loading db", then ERROR "[Db] Error loading DB"; a
            null handle, null data or size 0: ERROR "[Db] Error loading DB"
            alone. */
WYST_API bool WYST_CALL loadDb(DllHandle handle, const unsigned char* data, size_t size);

/* set_logger
   Takes:   the process-wide log callback; NULL drops every line.
   Answers: nothing; the callback replaces the one before, also one that
            "log.stdout" set.
   Neutral: none (it cannot fail).
   Lines:   DEBUG "logcallback registered", to the new callback. */
WYST_API void WYST_CALL set_logger(log_callback callback);

/* set_option
   Takes:   a key and a value text.
            "json.indent": the indent of the handle's JSON answers, read as
              C++ std::stoi reads it (leading blanks and sign, digits, the
              rest ignored: "2.5" is 2). Unset or 0: one member per line,
              not indented; n > 0: n blanks per level; negative: one line.
              A text without a number, or out of the int range, makes every
              JSON answer fail, until another is set, with ERROR "<export>
              threw exception: stoi: json.indent '<text>' is not a whole
              number" (or "... is out of the int range"); <export> as under
              Out of memory, and statistic_usageDays writes its own line
              (ERROR "Used statistic days for ID <id> threw exception:
              stoi: ...").
            "log.stdout": "true" prints every line of the process on
              standard output instead of the callback; ANY OTHER VALUE
              REMOVES THE CALLBACK, the host's set_logger one included, for
              the whole process. Not stored on the handle.
            Any other key is stored and has no effect.
   Answers: true once the option is set.
   Neutral: false (a null handle, key or value).
   Lines:   DEBUG "setting option: <key> = <value>"; a null handle, key or
            value: ERROR "invalid handle". */
WYST_API bool WYST_CALL set_option(DllHandle handle, const char* key, const char* value);

/* version
   Takes:   nothing.
   Answers: the library's version: major | minor << 8 | patch << 16.
   Neutral: none.
   Lines:   none. */
WYST_API uint32_t WYST_CALL version(void);

/* ==== Configuration ======================================================
   Each handle holds one device configuration: 19 device parameters and four
   programs of 60 program parameters, each parameter with a range of values
   numbered by index from 0. A parameter is named by its id (the list:
   config_parameterIds). The library knows an id BY ITS HASH ALONE: the
   text up to its first zero byte is hashed as history ids are (32-bit
   FNV-1a with the zero byte, see History) and the parameter whose id has
   that hash answers; the 79 ids have 79 different hashes. So any other
   text with the hash of an id is taken for that parameter, by every export
   below that takes an id, changes included: "wpdhy2" is "ipap", "KbSa1H"
   "activeProgram" (a text that is no id hits one by a chance of 79 in
   2^32: pass only the listed ids). "id not found: <id>" and "... does not
   fit '<id>'" quote the text passed; the NaN line names the parameter.
   Program parameters answer for the shown program: the active one, unless
   config_viewProgram shows another. Values pass in the caller's ValueVariant.
   Lines every export of the group shares (not repeated below):
   ERROR "invalid input" - a null handle, id or pointer argument (not
         config_setValue, which answers false without a line);
   ERROR "id not found: <id>" - a text with no id's hash, except for
         config_index, config_indexCount and config_setIndex, which answer
         their neutral result without a line. */

/* config_index
   Takes:   a parameter id.
   Answers: the index of the parameter's value in its range.
   Neutral: 0.
   Lines:   the group's. */
WYST_API size_t WYST_CALL config_index(DllHandle handle, const char* id);
/* config_indexCount
   Takes:   a parameter id.
   Answers: the number of values in the parameter's range (at least 1).
   Neutral: 0.
   Lines:   the group's. */
WYST_API size_t WYST_CALL config_indexCount(DllHandle handle, const char* id);
/* config_setIndex
   Takes:   a parameter id and an index of its range.
   Answers: whether the parameter then holds the value of that index (false
            for a value a rule excludes); sets it, subject to the rules.
   Neutral: false.
   Lines:   the group's; an index >= config_indexCount:
            FATAL "Index out of range: <index> (size is <count>)". */
WYST_API bool WYST_CALL config_setIndex(DllHandle handle, const char* id, size_t index);
/* config_unit
   Takes:   a parameter id.
   Answers: the unit code of the parameter's values (see Unit in
            WystTypes.h).
   Neutral: 0, which is also the code of values without a unit.
   Lines:   the group's. */
WYST_API Unit WYST_CALL config_unit(DllHandle handle, const char* id);
/* config_defaultIndex
   Takes:   a parameter id.
   Answers: the index of the parameter's default value for the handle's
            product type.
   Neutral: 0.
   Lines:   the group's. */
WYST_API size_t WYST_CALL config_defaultIndex(DllHandle handle, const char* id);
/* config_isEnabled
   Takes:   a parameter id.
   Answers: whether the parameter is available and enabled.
   Neutral: false.
   Lines:   the group's. */
WYST_API bool WYST_CALL config_isEnabled(DllHandle handle, const char* id);
/* config_isAvailable
   Takes:   a parameter id.
   Answers: whether the parameter applies under the present settings (the
            therapy mode, for instance).
   Neutral: false.
   Lines:   the group's. */
WYST_API bool WYST_CALL config_isAvailable(DllHandle handle, const char* id);
/* config_isProgramParameter
   Takes:   a parameter id.
   Answers: whether it is one of the 60 program parameters.
   Neutral: false.
   Lines:   the group's. */
WYST_API bool WYST_CALL config_isProgramParameter(DllHandle handle, const char* id);
/* config_stateOfIndex
   Takes:   a parameter id and an index.
   Answers: the ValueState of the index: 0 the parameter is unavailable
            (whatever the index), 2 out of range (index >= the count),
            3 constrained (a rule excludes its value), 1 selectable.
   Neutral: 0.
   Lines:   the group's. */
WYST_API ValueState WYST_CALL config_stateOfIndex(DllHandle handle, const char* id, size_t index);
/* config_is
   Takes:   a parameter id and a special-value code (see SpecialValue).
   Answers: whether the parameter is available and its value carries that
            special value.
   Neutral: false.
   Lines:   the group's. */
WYST_API bool WYST_CALL config_is(DllHandle handle, const char* id, const SpecialValue* specialValue);
/* config_value
   Takes:   a parameter id and the caller's *result.
   Answers: true; writes the value into *result: type, unit and the field of
            the type (see ValueVariant); clears stringValue and leaves the
            other fields as they were. A text of 32 bytes or more cannot be
            shown: type 0, and still true.
   Neutral: false, *result untouched.
   Lines:   the group's; a text too long: ERROR "String to long, increase
            string size" then ERROR "Unkown type". */
WYST_API bool WYST_CALL config_value(DllHandle handle, const char* id, ValueVariant* result);
/* config_valueOfIndex
   Takes:   a parameter id, an index and the caller's *result.
   Answers: true; writes the value of that index as config_value writes.
   Neutral: false, *result untouched.
   Lines:   the group's; an index >= the count:
            FATAL "Index out of range: <index> (size is <count>)". */
WYST_API bool WYST_CALL config_valueOfIndex(DllHandle handle, const char* id, size_t index, ValueVariant* result);
/* config_setValue
   Takes:   a parameter id and *value, read from the field its kind takes:
            bool type 1 (boolValue, any non-zero byte is true), float type 2
            (floatValue), int type 4 (intValue), text type 5 (stringValue up
            to its first zero, at most 32 bytes), enumeration any type
            >= 100 (intValue).
   Answers: true once handed over: the parameter fits a float to the
            nearest value of its range (infinities to its ends), and takes,
            adjusts or refuses the value by its rules; config_value reads
            what it then holds. "programName" takes at most 8 characters,
            each a blank, a digit or a Latin letter: a longer or other name
            answers true and the old name stays.
   Neutral: false, nothing changed: a type that does not fit, a NaN, a null
            handle, id or value.
   Lines:   "id not found: <id>" as the group's; no line for a null handle,
            id or value.
            A type that does not fit: ERROR "Wrong enum type" (enumerations
            only), ERROR "Unknown type '<type>'", then
            ERROR "Type '<type>' does not fit '<id>', nothing changed".
            A NaN: ERROR "config_setValue threw exception: <Name>: NaN is
            not a value, nothing changed" (<Name>: the id with an upper-case
            first letter). */
WYST_API bool WYST_CALL config_setValue(DllHandle handle, const char* id, const ValueVariant* value);
/* config_specialValueFromValue
   Takes:   a parameter id and *value, read as config_setValue reads it; a
            type that does not fit reads as the kind's zero value.
   Answers: the special-value code the parameter gives that value (0 none,
            2 off, 3 auto; NaN and infinities 0).
   Neutral: 0.
   Lines:   the group's; a type that does not fit: ERROR "Wrong enum type"
            (enumerations only), then ERROR "Unknown type '<type>'". */
WYST_API SpecialValue WYST_CALL config_specialValueFromValue(DllHandle handle, const char* id, const ValueVariant* value);
/* config_parameterIds
   Takes:   a buffer and its size; no handle.
   Answers: the 79 parameter ids, in ascending byte order, joined by ','
            (1266 bytes with the terminator); a text answer.
   Neutral: none: a null buffer or a size of 0 answers the size too.
   Lines:   a buffer too small, null or of size 0: the buffer line. */
WYST_API size_t WYST_CALL config_parameterIds(char* buffer, size_t size);
/* config_deviceProductType
   Takes:   a handle.
   Answers: the product type of the configuration; 2 for a new handle.
   Neutral: 0.
   Lines:   the group's. */
WYST_API DeviceProductType WYST_CALL config_deviceProductType(DllHandle handle);
/* config_setDeviceProductType
   Takes:   any product-type code.
   Answers: true; the values are carried over and fitted to the rules of the
            new type (the same code changes nothing). config_saveToJson
            writes any code, but config_loadFromJson takes back only a
            document of product type 0, 1, 2, 3, 11 or 12: set another code
            and the saved document does not load.
   Neutral: false, nothing changed.
   Lines:   the group's; a failure: its ERROR line (see Out of memory). */
WYST_API bool WYST_CALL config_setDeviceProductType(DllHandle handle, DeviceProductType type);
/* config_viewProgram
   Takes:   a program 0 to 3 (the activeProgram value minus 1); any other
            number is ignored.
   Answers: nothing; program parameters read and write that program until
            config_viewActiveProgram, whatever becomes active meanwhile.
   Neutral: nothing changed.
   Lines:   the group's; none for a number out of 0 to 3. */
WYST_API void WYST_CALL config_viewProgram(DllHandle handle, size_t program);
/* config_viewActiveProgram
   Takes:   a handle.
   Answers: nothing; program parameters follow the active program again.
   Neutral: nothing changed.
   Lines:   the group's. */
WYST_API void WYST_CALL config_viewActiveProgram(DllHandle handle);
/* config_saveToJson
   Takes:   a buffer and its size.
   Answers: the configuration as a JSON document (text answer,
            "json.indent"): an object {"checksum", "data": {"content":
            {"device", "deviceProductType", "programs" (4)}, "type":
            "zelvo::config::TherapyConfiguration", "version": 2},
            "version": 1} whose checksum is a salted SHA-256 of its data
            (the salt is a build setting). "deviceProductType" is the
            handle's code, whatever it is; config_loadFromJson takes the
            document back only where that is 0, 1, 2, 3, 11 or 12.
   Neutral: 0.
   Lines:   the group's, also for a null buffer or size 0; the buffer
            line. */
WYST_API size_t WYST_CALL config_saveToJson(DllHandle handle, char* buffer, size_t size);
/* config_loadFromJson
   Takes:   a document that config_saveToJson wrote (older versions
            upgraded) for a product type 0, 1, 2, 3, 11 or 12; the text ends
            at its first zero byte or after size bytes. The outer "version"
            is not read. A document of any other product type, one that
            config_saveToJson wrote included, is refused.
   Answers: true with the document loaded whole, product type included.
   Neutral: false, the configuration as it was.
   Lines:   the group's, also for a null text or size 0;
            ERROR "invalid checksum" (also a document of a build with
                  another salt);
            WARN  "Error parsing therapy configuration: <id>:<what>" (no
                  JSON, or nesting deeper than 257 levels);
            WARN  "Invalid values in therapy configuration: <id>:<what>",
                  "Invalid format in therapy configuration: <what>",
                  "Invalid checksum in therapy configuration", "Invalid
                  version", "Invalid Type", or "Unknown execption";
            WARN  "product type not found" then
            WARN  "InvalidProductType: <code>" for a product type outside
                  those six. */
WYST_API bool WYST_CALL config_loadFromJson(DllHandle handle, const char* text, size_t size);

/* ==== History ============================================================
   Device times are tick counts of the device's monotonic clock in
   nanoseconds (int64_t). The lists hold the incidents of the loaded
   database whose tick lies in [from, from + duration], both ends included
   (an alarm by its begin; the end saturates at INT64_MAX).
   Answers are JSON text answers ("json.indent"). Times in them are the
   device's wall clock as "YYYY-MM-DDTHH:MM:SS" texts; "id", "code",
   "program" and "timepoint" are numbers; "timepoint" is the tick. An "id"
   is the 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of
   the name the device stores TAKEN WITH ITS TERMINATING ZERO BYTE, each
   byte widened as a signed char (a byte above 0x7F enters as 0xFFFFFFxx):
   "ActiveProgram" is 1900749427 (without the zero byte it would be
   1522034593). The names, codes and ids of the 148 alarms and 31 events the
   library knows are in the catalogue installed beside the README,
   share/doc/WYST/docs/catalogue.md.
   The three lists share their lines: each writes first (history_alarms
   after the argument test) DEBUG "(<from>, <duration>, <size>)". A null
   handle or buffer, size 0, from < 0 or duration <= 0: 0 and
   DEBUG "Invalid input". No database loaded: 0 with DEBUG "Invalid handle"
   and DEBUG "IncidentProvider not initialized". A damaged list fails with
   its ERROR lines on every call until the next load. */

/* history_alarms
   Takes:   from, duration, a buffer and its size.
   Answers: {"alarms": [{"acks": [times before the end] (when any), "begin",
            "code", "end" (when ended), "id", "name", "program", "reset"
            (the last acknowledgement at or after the end, when any)}]}.
            An alarm id the catalogue does not know is answered as
            "name": "Undefined", with the id of that name and "code" 0; an
            alarms row without its incident is not listed; neither writes a
            line. An active program stored as no integer shows as 0.
   Neutral: 0.
   Lines:   the lists'; the program stored as no integer: WARN "The active
            program in force at tick <tick> is no integer; the alarm shows
            program 0". */
WYST_API size_t WYST_CALL history_alarms(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* history_events
   Takes:   from, duration, a buffer and its size.
   Answers: {"events": [{"code", "datetime", "id", "name", "state" ("Start",
            "End" or "Occured", spelt so, for the stored states 0, 1, 2),
            "timepoint"}]}. An event id the catalogue does not know answers
            "code" -1, "name" "" and the id of that empty name, 84696351,
            without a line; an event stored in another state answers
            "state": "unknown".
   Neutral: 0.
   Lines:   the lists'; an event in another state: FATAL "Unhandled event
            state <state>", on every call that lists it. */
WYST_API size_t WYST_CALL history_events(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* history_parameters
   Takes:   from, duration, a buffer and its size.
   Answers: {"parameters": [{"datetime", "id", "name", "program" (program
            parameters only), "timepoint"}]}: the parameter changes. "name"
            is the parameter id with an upper-case first letter ("Ipap" for
            "ipap"), "id" the hash of that name.
   Neutral: 0.
   Lines:   the lists'. */
WYST_API size_t WYST_CALL history_parameters(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* history_config
   Takes:   a tick (negative: the latest), a product type (any code), a
            buffer and its size.
   Answers: the configuration in force at the tick, as the document
            config_saveToJson writes, built for that product type.
   Neutral: 0.
   Lines:   DEBUG "(<tick>, <productType>, <size>)" first (the product
            type unsigned); a null handle or buffer or size 0: then DEBUG
            "Invalid input"; no database: then DEBUG "Invalid handle" and
            DEBUG "IncidentProvider not initialized";
            WARN "Missing value for '<id>'" for each field the history gives
            no usable value for. */
WYST_API size_t WYST_CALL history_config(DllHandle handle, int64_t tick, DeviceProductType productType, char* buffer, size_t size);
/* history_dateToTimepoints
   Takes:   a wall-clock *dateTime, a buffer and its size; each field keeps
            what DateTime (WystTypes.h) says, the year its low 16 bits:
            67560-12-26 is 2024-12-26 and answers its ticks.
   Answers: the ticks at which the device's wall clock showed *dateTime, as
            a JSON array of numbers: one per clock period that showed it (a
            date shown twice after the clock was set back gives both).
            The clock periods cover every date from 1970-01-01 00:00:00 on:
            the first begins at tick 0 with the wall clock at 1970-01-01
            (no offset before the first clock change), the last ends at tick
            2^63 - 1. So a date before or after the recording gives the tick
            at which that period's clock would have shown it.
            [] for a date no period showed: one skipped when the clock was
            set forward, one before 1970 that no clock set back showed, one
            whose tick would lie beyond 2^63 - 1, and every date that, its
            fields kept and carried over, lies after 2262-04-11T23:47:16
            (64-bit nanoseconds from 1970 reach no further). The day and the
            time of day are each held to that range on their own: a time of
            day beyond 9223372036 seconds (hour 2562048, say) gives [] on
            any day, as does any day before 1677-09-22, whatever its
            hours.
   Neutral: 0.
   Lines:   TRACE "handle = 0x<handle>, dateTime = DateTime{<year>,<month>,
            <day> <hour>:<minute>:<second>}, buffer = 0x<buffer> , size =
            <size>" first, when dateTime is not null (no blank after the
            commas within the braces); a null handle, dateTime or buffer,
            size 0 or no database loaded: WARN "Invalid input". */
WYST_API size_t WYST_CALL history_dateToTimepoints(DllHandle handle, const DateTime* dateTime, char* buffer, size_t size);

/* ==== Statistics =========================================================
   Computed from what loadDb read. statistic_selectPeriod evaluates the
   selected period and the whole recording; every other statistic export
   reads that evaluation, but statistic_recordingPeriod and ids 114 and 115
   of statistic_value, which read the image loaded at the call. The handle
   keeps the evaluation across a loadDb: after each load, select again.
   Before the first selection the evaluation is empty: the JSON answers are
   [], statistic_config answers 0, statistic_bestCompliancePeriod 0 with its
   ERROR line, and statistic_value false, but for ids 110, 400, 401, 403,
   405, 504, 506 and 510, which answer true with 0, and 114 and 115, which
   read the database at the call and answer their values.
   Dates are the device's wall clock. A selection that ends at 00:00:00
   counts every record, one that ends at 12:00:00 the records of firmware
   1.5.2 and later, any other end none. Text answers are JSON with
   "json.indent"; date-times in them read "YYYY-MM-DDTHH:MM:SS".
   ProgramSelection: 0 all programs, 1 to 4 one. ComplianceOption: 1 net
   usage (usage minus deducted time), 2 deducted time, any other value
   usage.
   Stored numbers. loadDb reads the numbers of each record so, and writes no
   line for a value it cuts:
     durations   signed 64-bit seconds, any value;
     quantities  (the part counts and the base count) their low 32 bits: a
                 stored 4294967396 reads as 100, -1 as 4294967295;
     histogram counts  the counts text, one decimal count per bucket
                 point, ";" between them: leading blanks, an optional sign,
                 the digits up to the first other character, the rest of
                 the piece ignored ("12abc" is 12); a minus sign negates
                 modulo 2^32 ("-1" is 4294967295).
   loadDb refuses the whole database, the previous image staying, with
   ERROR "Exception while loading db: <why>": "stoul" for a count without a
   digit or whose digits exceed 4294967295, whatever its sign; "Increasing
   the size <sum> by <count> would overflow" for a record whose histogram
   then holds more than 4294967295 samples; "Predicate violates
   expectation" for a value of another kind (a real number or a text where
   an integer belongs, an integer where the counts text belongs) or a counts
   text with more or fewer counts than the histogram has points. No single
   duration or quantity is refused for its size: only sums over the records
   of a selection that pass their width are (statistic_selectPeriod), and
   over the whole recording they fail only the answers that read it.
   Ids 114 and 115 read the database at the call: the therapy-time counter
   as signed 64-bit nanoseconds (a negative one answers 0 with an
   "Underflow casting" line; every other fits 32-bit minutes), the
   recordings' begins and ends as signed 64-bit ticks; a real number or a
   text there fails the id with "Predicate violates expectation". */

/* statistic_recordingPeriod
   Takes:   the caller's *begin and *end.
   Answers: true; the first and last time of the recorded scopes of the
            image loaded now into *begin and *end.
   Neutral: false, outputs untouched: no database or no recording, a null
            handle, begin or end.
   Lines:   none. */
WYST_API bool WYST_CALL statistic_recordingPeriod(DllHandle handle, DateTime* begin, DateTime* end);
/* statistic_selectPeriod
   Takes:   the period [*begin, *end], each field keeping what DateTime
            (WystTypes.h) says and nothing more, without a line: the year
            its low 16 bits, so 2024-01-01 to 67561-01-01 selects 2024-01-01
            to 2025-01-01, and INT32_MIN-01-01 to INT32_MAX-01-01 is
            0-01-01 to -1-01-01, an end before its begin. An *end before
            *begin selects [*end, *begin], cut into days from *end on (the
            last one shortened at *begin): the days then run oldest first,
            each from its start, so statistic_usageDays answers each day's
            end, and statistic_bestCompliancePeriod prefers the oldest of
            equal windows and writes a window's later bound into *begin.
            The time of day of *end chooses the records either way.
   Answers: nothing; selects and evaluates it, and the handle keeps the
            evaluation until the next selection, across a loadDb too. A
            recording that cannot be evaluated (more than 36525 days, or
            sums beyond their width as below) is taken; then only the
            answers that read the whole recording fail (ids 106, 403, 506
            and statistic_therapyPeriods).
   Neutral: nothing changed, the previous selection staying: a selection
            of more than 36525 days between the dates as kept (a year
            beyond 32767 can make a long span short, and a short one long),
            or one whose records sum beyond the width of a sum: durations
            beyond 64-bit seconds, a quantity's counts or a histogram's
            samples beyond 32 bits, each record's numbers read as Stored
            numbers (Statistics, below) says; a null handle, begin or end.
   Lines:   a refused selection: ERROR "statistic_selectPeriod threw
            exception: <why>", <why> one of
              "Splitting <seconds>s into pieces of 86400s gives <days>
                pieces, more than 36525", the seconds of the span between
                the dates as kept (-100000-01-01 to 2024-01-01, the year
                -100000 kept as 31072: "Splitting 916666329600s into pieces
                of 86400s gives 10609564 pieces, more than 36525"),
              "Incrementing the duration <sum>s by <seconds>s would
                overflow" ("Decrementing ... would underflow" below the
                range),
              "Incrementing the quantity <sum> by <count> would overflow",
              "Increasing the size <sum> by <count> would overflow";
            a recording that cannot be evaluated: ERROR "The recording
            cannot be evaluated: <why>", <why> one of the same texts or
            "Adding <seconds> to <instant> would overflow" (a recording at
            the end of 64-bit seconds); no line for a null argument. */
WYST_API void WYST_CALL statistic_selectPeriod(DllHandle handle, const DateTime* begin, const DateTime* end);
/* statistic_bestCompliancePeriod
   Takes:   a window of `days` consecutive days, an option, a number of
            minutes, and the caller's *begin and *end.
   Answers: the number of compliant days (usage by `option` of at least
            `minutes` minutes) in the window of the selection that holds the
            most of them (of equal windows the most recent, see
            statistic_selectPeriod for an *end before *begin, and the whole
            selection when it is shorter); 0 is an answer too. Writes the
            window's first and last bound into *begin and *end.
   Neutral: 0, outputs untouched.
   Lines:   TRACE "Find best therapy compliance period" first; days 0:
            ERROR "Best therapy compliance period threw exception: Window
            size is zero"; days of 2^32 or more (where size_t has 64 bits):
            the same line ending "Window of <days> days is longer than
            4294967295 days"; before a selection, or after one of no day
            (*begin equal to *end), the same line ending "View has no days
            to choose a window from"; no line for a null handle, begin or
            end. */
WYST_API size_t WYST_CALL statistic_bestCompliancePeriod(DllHandle handle, size_t days, ComplianceOption option,
                                                         uint32_t minutes, DateTime* begin, DateTime* end);
/* statistic_value
   Takes:   a statistic id (see Statistics), a program, an option, a
            threshold that means what the id says (minutes, a percentile
            rank or a sample limit), and the caller's *value.
   Answers: true with the value of that program over the selection in
            *value: type 3 with doubleValue or 6 with uintValue, and unit;
            other fields untouched.
   Neutral: false: an unknown id (*value untouched; the program is tested
            first); a value the selection has none of (no day, no use: type
            and unit written, no line); data that cannot give the value
            (type and unit written, but for a program other than 0 to 4); a
            null handle or value, or no database loaded.
   Lines:   TRACE "Calculate statistic ID <id> for program <program> with
            threshold <threshold>" first, also for an unknown id, which
            writes no other line; then, where the value cannot be given, one
            ERROR "Statistic for ID <id> threw exception: <why>", with
            <why> one of:
              "Program selection <program> is neither 0 (all programs) nor
                a program from 1 to 4" - any id, a known one too;
              "Statistic contains no data for <kind> <number>" - no record
                of the selection holds a value the id reads; WystTypes.h
                (Statistics) names each number;
              "Samples are empty" - a percentile (also the highest and
                lowest of ids 604 to 607 and 703) without a value to rank:
                the histogram holds no sample in the selection (though
                defined), or no day gives a "days' ..." id a value;
              "Rank <threshold> is out of range [0,100]" - a percentile id
                with values to rank and a rank above 100;
              "Whole is zero" - a share of a base that is 0: ids 204, 205
                and 224 over no day (before the first selection, or after
                one of *begin equal to *end), 215 of
                a net usage of 0, 233 to 236 and 238 of a base count of 0,
                372 to 375 and 383 when a day's base count is 0;
              "Part <part> is greater than whole <whole>" - a share whose
                part exceeds its base (counts as read, or seconds modulo
                2^32):
                ids 215, 222 and 223 (more pulse samples beyond the limit
                than SpO2 samples), 233 to 238 over the selection; 330,
                360, 362, 372 to 375 and 383 for one day;
              "The recording cannot be evaluated: <why>" - ids 106, 403
                and 506 after such a selection (statistic_selectPeriod);
              ids 114 and 115 only: why the database could not be read at
                the call, in this line alone (the database's error text,
                e.g. "Preparing SQL query '<query>' failed with cause no
                such table: counters"; a query that fails to run is quoted
                with its values bound, or as written (":id") when SQLite
                has no memory left to show them; "Predicate violates
                expectation" for a stored value of another kind, see Stored
                numbers; "Recording length <end> - <begin> would overflow",
                "Adding <a> to <b> would overflow" for recordings beyond
                64-bit nanoseconds);
              "std::bad_alloc" - a shortage of memory.
            The host reads it as the line "ERROR|WYST_DLL/Sources/
            DllStatistic.cpp:<function>:<line>|Statistic for ID 372 threw
            exception: Whole is zero" (the file and function fields as
            under Log lines; the texts exact, numbers in decimal).
            A computed uint value outside 0 to 4294967295 (a negative net
            usage or therapy-time counter, say) answers true, clamped to 0 or
            4294967295, with an ERROR line that begins "Underflow casting "
            or "Overflow casting ". A stored number is read as Stored
            numbers says, without a line.
            A null handle or value, or no database loaded: ERROR "invalid
            input" alone. */
WYST_API bool WYST_CALL statistic_value(DllHandle handle, Statistics id, ProgramSelection program,
                                        ComplianceOption option, uint32_t threshold, ValueVariant* value);
/* statistic_usageDays
   Takes:   id 510 only, a program, an option (not used), a threshold in
            minutes, a buffer and its size.
   Answers: the days of the selection whose SpO2 samples of that program
            last at least threshold minutes, as a JSON array of one
            date-time per day (for the usual selection the day's start),
            newest day first (see statistic_selectPeriod for an *end before
            *begin).
   Neutral: 0.
   Lines:   TRACE "Calculating statistic days using ID <id> for program
            <program> with threshold <threshold>" first; a program other
            than 0 to 4, and any failure after that line (a shortage, a bad
            "json.indent"): ERROR "Used statistic days for ID <id> threw
            exception: <why>", this export's form of the <export> threw
            exception line; then another id: ERROR "Unsupported ID <id>".
            A null handle or buffer, or size 0: ERROR "invalid input"
            alone. */
WYST_API size_t WYST_CALL statistic_usageDays(DllHandle handle, Statistics id, ProgramSelection program,
                                              ComplianceOption option, uint32_t threshold, char* buffer, size_t size);
/* statistic_therapyPeriods
   Takes:   a buffer and its size.
   Answers: the therapies of the whole recording, its days aligned onto the
            selection's times of day: a JSON array of {"begin": date-time,
            "duration": seconds, "program": 1 to 4}, program by program,
            each program's days newest first.
   Neutral: 0.
   Lines:   TRACE "List therapy usage periods"; no line for a null handle
            or buffer, or size 0. */
WYST_API size_t WYST_CALL statistic_therapyPeriods(DllHandle handle, char* buffer, size_t size);
/* statistic_config
   Takes:   a product type (any code), a buffer and its size.
   Answers: the configuration in force 1 ns before the selection ends (in
            the newest clock period that overlaps the selection, before that
            period's end if it ends first), as history_config answers it for
            that tick. The clock periods cover every date from 1970 on (see
            history_dateToTimepoints), so a selection before or after the
            recording answers too.
   Neutral: 0: no database loaded, before a selection, a selection that
            overlaps no clock period (before 1970, or within a stretch the
            clock skipped), a null handle.
   Lines:   history_config's lines, under this export's function field;
            none for the neutral cases above; a selection beyond the
            device's 64-bit time: ERROR "statistic_config threw exception:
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
