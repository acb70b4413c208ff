# fish completion for spihost: its commands, each command's options, and files.
set -l commands info check decode encode thumbnail help
complete -c spihost -f -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c spihost -n "not __fish_seen_subcommand_from $commands" -l version -d 'print the version'
complete -c spihost -n "__fish_seen_subcommand_from info check decode" -l plugin -r -F -d 'the plug-in module to load'
complete -c spihost -n "__fish_seen_subcommand_from check decode" -l memory -d 'hand the plug-in the whole file in memory'
complete -c spihost -n "__fish_seen_subcommand_from check" -s v -l verbose -d 'say what a viewer is told'
complete -c spihost -n "__fish_seen_subcommand_from check" -l json -d 'one JSON object a line'
complete -c spihost -n "__fish_seen_subcommand_from decode" -l salvage -d 'decode a damaged file as far as it goes'
complete -c spihost -n "__fish_seen_subcommand_from decode" -l format -x -a 'bmp png ppm' -d 'the output format'
complete -c spihost -n "__fish_seen_subcommand_from decode" -l sample -d 'decode the sample installed with spihost'
complete -c spihost -n "__fish_seen_subcommand_from encode" -l dither -d 'spread the rounding error'
complete -c spihost -n "__fish_seen_subcommand_from encode" -l fit -d 'scale down to fit 512 x 512'
complete -c spihost -n "__fish_seen_subcommand_from encode" -l background -x -a 'white black gray' -d 'the color transparent pixels are laid on'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s o -l output -r -F -d 'the output file'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s d -l dir -x -a '(__fish_complete_directories)' -d 'the folder the outputs go to'
complete -c spihost -n "__fish_seen_subcommand_from decode encode thumbnail" -s f -l force -d 'replace existing outputs'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s n -l no-clobber -d 'skip inputs whose output exists'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s r -l recursive -d 'take folders'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s j -l jobs -x -d 'convert N inputs at a time'
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s p -l preserve -d "give each output its input's modification time"
complete -c spihost -n "__fish_seen_subcommand_from decode encode" -s q -l quiet -d 'print nothing but errors'
complete -c spihost -n "__fish_seen_subcommand_from thumbnail" -s s -l size -x -d 'the box side in pixels'
complete -c spihost -n "__fish_seen_subcommand_from help" -f -a "info check decode encode thumbnail"
