# The files of src/ the fuzz targets link. The fuzz build compiles only these:
# with the sanitizers every file costs several seconds of compiling, and the
# targets reach less than half of the core. A target that comes to need another
# file fails to link in the fuzz build with the missing symbol: add its file here.
set(AURVIK_FUZZ_CORE_FILES
    backup/backup_store.cpp
    common/ascii.cpp
    common/base64.cpp
    common/curl_run.cpp
    common/data_files.cpp
    common/decimal.cpp
    common/files.cpp
    common/hex_text.cpp
    common/json_strict.cpp
    common/program_run.cpp
    common/system_paths.cpp
    common/unicode_alnum.cpp
    common/unicode_space.cpp
    common/web_host.cpp
    diag/check_table.cpp
    diag/child_lines.cpp
    diag/effect_checks.cpp
    diag/engine_checks.cpp
    diag/finding.cpp
    diag/stored.cpp
    diag/system_checks.cpp
    engine_setup/audio_service.cpp
    engine_setup/blocked_list.cpp
    engine_setup/device_attach.cpp
    engine_setup/device_backup.cpp
    engine_setup/engine_files.cpp
    engine_setup/engine_presence.cpp
    engine_setup/machine_data.cpp
    engine_setup/registry_values.cpp
    engine_setup/render_devices.cpp
    engine_setup/repair_files.cpp
    engine_setup/repair_run.cpp
    engine_setup/setup_journal.cpp
    engine_setup/setup_log.cpp
    engine_setup/setup_mutex.cpp
    report/install_record.cpp
    report/random_bytes.cpp
    report/report_queue.cpp
    sound/db_value.cpp
    sound/engine_config.cpp
    update/manifest.cpp)
