# Builds the page into OUT_DIR: `npm ci` first when node_modules is missing
# or older than the lockfile, then `npm run build`. NATIVE_NOTICES (a JSON
# file, may be empty) and the two addresses are handed to the build.
set(modules ${PAGE_DIR}/node_modules)
set(lock ${PAGE_DIR}/package-lock.json)
if(NOT EXISTS ${modules} OR (EXISTS ${lock} AND ${lock} IS_NEWER_THAN ${modules}/.package-lock.json))
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${PAGE_DIR}")
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TALLYMERE_NATIVE_NOTICES=${NATIVE_NOTICES}
          VITE_SUPPORT_URL=${SUPPORT_URL} VITE_CHANGELOG_URL=${CHANGELOG_URL}
          ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
  WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${PAGE_DIR}")
endif()
