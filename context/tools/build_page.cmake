# Builds the page into PAGE_DIR/dist: `npm ci` first when node_modules is
# missing or older than the lockfile, then `npm run build`.
set(modules ${PAGE_DIR}/node_modules)
set(lock ${PAGE_DIR}/package-lock.json)
if(NOT EXISTS ${modules} OR (EXISTS ${lock} AND ${lock} IS_NEWER_THAN ${modules}/.package-lock.json))
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${PAGE_DIR}")
  endif()
endif()
execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${PAGE_DIR}")
endif()
