// dz_av_render: renders a MIDI file to a WAV file through the General MIDI
// SoundFont, so that a tune can be checked (and listened to) off line.
//
//   dz_av_render SOUNDFONT IN.MID OUT.WAV
#include <fluidsynth.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dz_av_render SOUNDFONT IN.MID OUT.WAV\n");
    return 2;
  }
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setstr(settings, "audio.file.name", argv[3]);
  fluid_settings_setstr(settings, "audio.file.type", "wav");
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  fluid_synth_t* synth = new_fluid_synth(settings);
  int rc = 1;
  if (fluid_synth_sfload(synth, argv[1], 1) == FLUID_FAILED) {
    std::fprintf(stderr, "dz_av_render: cannot load %s\n", argv[1]);
  } else {
    fluid_player_t* player = new_fluid_player(synth);
    if (fluid_player_add(player, argv[2]) == FLUID_FAILED || fluid_player_play(player) == FLUID_FAILED) {
      std::fprintf(stderr, "dz_av_render: cannot play %s\n", argv[2]);
    } else {
      fluid_file_renderer_t* renderer = new_fluid_file_renderer(synth);
      if (renderer) {
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING)
          if (fluid_file_renderer_process_block(renderer) != FLUID_OK) break;
        delete_fluid_file_renderer(renderer);
        rc = 0;
      }
    }
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return rc;
}
