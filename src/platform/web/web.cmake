# The two programs of the page, built with emscripten: ravlo over the bridge
# board's Web Serial port, and ravlo-sim, the virtual PC with its virtual
# GameBoy, on a simulated clock. Each runs in a Web Worker of the page
# (web/src/worker.js), one run of main() a Worker.

set(web_dir src/platform/web)
# The page's console and keyboard, the serial line through the page, and
# the files shared by every platform but those the page has its own of:
# the console and the terminal's keyboard and settings (console.cpp), and
# the clock, which each of the page's programs chooses.
file(GLOB WEB_SHARED_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
list(FILTER WEB_SHARED_SOURCES EXCLUDE REGEX "/(console|keyboard_reader|terminal_settings|monotonic_clock)\\.cpp$")
add_library(platform_web STATIC
            ${web_dir}/console.cpp ${web_dir}/page_channel.cpp ${web_dir}/serial_line.cpp
            ${web_dir}/libc_extras.cpp ${web_dir}/page_screen.cpp ${WEB_SHARED_SOURCES})
target_include_directories(platform_web PUBLIC src)
target_link_libraries(platform_web PUBLIC gameboy)
target_link_libraries(ravlo_core PUBLIC platform_web)

# The virtual PC of ravlo-sim, its screenshot written without libpng, its
# POSIX files but not those of its Windows form.
file(GLOB WEB_SIM_SOURCES CONFIGURE_DEPENDS src/platform/sim/*.cpp)
list(FILTER WEB_SIM_SOURCES EXCLUDE REGEX "/(screenshot|screenshot_zlib|same_file_windows)\\.cpp$")
add_library(platform_web_sim STATIC ${WEB_SIM_SOURCES} ${web_dir}/screenshot.cpp ${web_dir}/simulated_clock.cpp)
target_include_directories(platform_web_sim PUBLIC src)
target_link_libraries(platform_web_sim PUBLIC platform_web gameboy)

# The PC of the bridge board: no parallel port, the browser's clock.
add_library(platform_web_bridge STATIC ${web_dir}/no_parallel_port.cpp src/platform/monotonic_clock.cpp)
target_include_directories(platform_web_bridge PUBLIC src)
target_link_libraries(platform_web_bridge PUBLIC platform_web)

# A module for a Worker: started by the Worker's script with the program's
# arguments, its files in memory, ended by exit().
set(web_link_options
    -sMODULARIZE=1 -sENVIRONMENT=worker -sEXIT_RUNTIME=1 -sINVOKE_RUN=0
    -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,callMain
    -sINCOMING_MODULE_JS_API=arguments,print,printErr,preRun,onExit,instantiateWasm,noInitialRun,quit,stdin,stdout,stderr)

add_executable(ravlo src/main.cpp)
target_link_libraries(ravlo PRIVATE ravlo_core platform_web_bridge)
target_link_options(ravlo PRIVATE ${web_link_options} -sEXPORT_NAME=ravloBridgeModule)

# Its screen shown live in the page, registered at start (linked as an
# object of its own, so that nothing drops it).
add_executable(ravlo-sim src/main.cpp ${web_dir}/sim_screen.cpp)
target_link_libraries(ravlo-sim PRIVATE ravlo_core platform_web_sim)
target_link_options(ravlo-sim PRIVATE ${web_link_options} -sEXPORT_NAME=ravloSimModule)
