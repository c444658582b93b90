# Writes the player's build information header; run at every build, so that the commit is the
# one built. The file changes only when its content does, so nothing rebuilds needlessly.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR NOT commit)
  set(commit "unknown")
endif()
set(content "#pragma once\n#define ORVEX_PLAYER_VERSION \"${VERSION}\"\n#define ORVEX_PLAYER_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
