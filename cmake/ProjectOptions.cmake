# Compiler settings every target of the project links against.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic)
if(PROFILE_DEMO_WARNINGS_AS_ERRORS)
  target_compile_options(project_options INTERFACE -Werror)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer over everything built,
# stopping at the first error.
if(PROFILE_DEMO_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizer_flags})
  add_link_options(${sanitizer_flags})
endif()

# Coverage feedback for libFuzzer from every target, not only the fuzzers.
if(PROFILE_DEMO_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang-tidy, with the checked-in .clang-tidy, over a production target.
function(profile_demo_lint target)
  if(PROFILE_DEMO_CLANG_TIDY)
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${CLANG_TIDY_EXECUTABLE}")
  endif()
endfunction()
