# Windows implementations: system libraries of the platform services, data Windows lacks.
target_link_libraries(vesk_platform PUBLIC ws2_32)

include(${CMAKE_CURRENT_LIST_DIR}/TehranZone.cmake)
vesk_embed_tehran_zone(vesk_platform)
