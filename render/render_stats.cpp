/*
 * Defines the shared drawing counters, which are zero at program start.
 */
#include "render/render_stats.h"

RenderStats TheRenderStats;
