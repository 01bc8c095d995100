; Sound command 19, play a song: the music bank whose song list has the
; song (bits 0-5 of the song number) is looked for in the cartridge's
; music-bank list, the resident bank first, then banks 0, 1, ... in order;
; a bank other than the resident one is uploaded before the song number
; goes to the sound CPU as a port-0 message. Near subroutines of bank $C4,
; run with D = sound_work_page (direct-page operands written `<name`) and
; DB = $C4.

.p816
.smart +
.include "wram.inc"

; Routines of the driver written elsewhere, called by address.
command_exit         = $C4802A          ; sub_C4802A: unwinds the dispatcher's frame
load_music_bank      = $829C            ; uploads bank current_music_bank
send_port0_message   = $8503            ; send_7_bit_data_on_apu_io_0: A's low byte on port 0

.segment "AT_C480DE"

; play_music_internal: the handler of command 19, the song number in Y.
        .a16
        .i16
play_music_internal_TK:
        plx                             ; the dispatcher's second copy of X
        php
        rep #$30
        phy                             ; the song number
        tya
        jsr .loword(play_music_return_should_reload_bank_TK)
        bcc send_song
        jsr .loword(init_array_of_music_related_pointers_TK)
        jsr load_music_bank
send_song:
        pla
        jsr send_port0_message
        plp                             ; @mx M0X0
        jml command_exit

.segment "AT_C4815F"

; play_music_return_should_reload_bank: selects the bank for the song number
; in A. Carry set: current_music_bank is a bank to upload; clear: no upload
; (the resident bank lists the song, or no bank does and current_music_bank
; = music_bank_count). The other flags come back as they were.
        .a16
        .i16
play_music_return_should_reload_bank_TK:
        php
        rep #$30
        and #$003F
        sta <sound_scratch
        lda <current_music_bank
        inc a
        beq search_from_bank_0          ; $FFFF: no bank resident
        jsr .loword(init_array_of_music_related_pointers_TK)
        jsr .loword(parse_music_bank_TK)
        jsr .loword(is_music_in_current_bank_TK)
        bcs search_from_bank_0
        jml bank_C4_8193                ; the resident bank has it
search_from_bank_0:
        stz <current_music_bank
examine_bank:
        jsr .loword(init_array_of_music_related_pointers_TK)
        jsr .loword(parse_music_bank_TK)
        jsr .loword(is_music_in_current_bank_TK)
        bcs next_bank
        plp                             ; @mx M0X0
        sec
        rts
next_bank:
        inc <current_music_bank
        lda <current_music_bank
        cmp <music_bank_count
        bne examine_bank
bank_C4_8193:
        plp                             ; @mx M0X0
        clc
        rts

; is_music_in_current_bank: carry clear when the selected bank's song ids
; hold the low byte of sound_scratch, set when not.
is_music_in_current_bank_TK:
        php
        sep #$20
        sep #$10
        ldy #$00
        ldx <bank_song_count
        beq song_not_listed
compare_song_id:
        lda [<bank_song_ids],y
        cmp <sound_scratch
        beq song_listed
        iny
        dex
        bne compare_song_id
song_not_listed:
        plp                             ; @mx M0X0
        sec
        rts
song_listed:
        plp                             ; @mx M0X0
        clc
        rts
