# SPDX-License-Identifier: MIT
# Compiler settings of the project's own targets. They are applied to each
# target rather than linked as an interface target, so that nothing of them
# leaks into the layer's exported package or a parent project.
function(automation_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(AUTOMATION_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(AUTOMATION_CLANG_TIDY)
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${CLANG_TIDY_EXECUTABLE}")
  endif()
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer over everything built,
# stopping at the first error.
if(AUTOMATION_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizer_flags})
  add_link_options(${sanitizer_flags})
endif()

# ThreadSanitizer over everything built (clang), for the stress test of
# threads using the layer at once.
if(AUTOMATION_TSAN)
  if(AUTOMATION_SANITIZE)
    message(FATAL_ERROR "AUTOMATION_TSAN and AUTOMATION_SANITIZE cannot be combined")
  endif()
  set(tsan_flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${tsan_flags})
  add_link_options(${tsan_flags})
endif()

# Coverage feedback for libFuzzer from every target, not only the fuzzers.
if(AUTOMATION_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
