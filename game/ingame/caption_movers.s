; The stage caption and the scene set-up on the scene record (bank $C4).
; The caption (the level number's two digits with a fixed piece between them
; and another below) is placed after a delay, slid in from the left edge and
; held; a ramp value then rises frame by frame through $0C9F/$0CA0; the
; caption stands again and slides out to the right, and in the run that takes
; it past the screen the scene's music starts, palette slots 8-15 are set,
; the scene's graphics are decompressed in four parts, each sent to video RAM
; after the next vblank, and the pause overlay's text is written; the record
; then goes to the cartridge's own handler at $C4:6DF1.
;
; Each state is a handler of the scene record, run once a frame with X = the
; record and 16-bit registers; a state that ends stores the next handler and
; goes on with its code in the same run. The last two hand themselves to the
; interpreter while a scheduled main slice runs: their vblank waits end only
; when the vblank handler raises frame_counter between frames.

.p816
.smart +
.include "wram.inc"

digit_piece_scripts = $C4709F     ; 16 words: bank-$C4 address of each digit's script
middle_piece_script = $C462B0     ; the fixed piece between the digits
lower_piece_script  = $C462B5     ; the fixed piece below them
set_slot_palettes   = $C4757D     ; palette slots 1-7
bare_return         = $C463DD     ; a lone RTL of the scene handlers
start_animation     = $C62814
draw_started_frame  = $C625D3     ; draws the frame start_animation has just started
caption_start_x     = $FFD0
caption_stop_x      = $0050
caption_y           = $0050
caption_sprite_word = $0830
caption_step        = $0010
slide_hold          = $20         ; frames the caption stands before the ramp
ramp_start          = $1F
ramp_step           = $08
ramp_end            = $E8         ; the first value the ramp never shows
setup_hold          = $40         ; frames the scene set-up lets the caption stand

scene_music_table   = $C32F83     ; one word per scene; the low byte is the song
play_music          = $C3002C
set_upper_palettes  = $C475A1     ; palette slots 8-15
decompress_graphics = $C62968     ; four parts named by far_ptr_53, into decompression_buffer
start_dma           = $C40B58     ; runs DMA channel 4 to the VRAM data port
scene_play_handler  = $C46DF1     ; the cartridge's code, run interpreted
scene_graphics_list = $7F0600     ; 16 three-byte pointers to the scene's packed graphics
caption_out_x       = $0150       ; the caption has left the screen
graphics_part_bytes = $1000

VMAIN   = $2115
VMADD   = $2116
VMDATA  = $2118
HDMAEN  = $420C
A1T4    = $4342
A1B4    = $4344
DAS4    = $4345

; One graphics part: decompressed, then after the next change of
; frame_counter sent from decompression_buffer to video RAM at vram_word.
.macro send_graphics_part vram_word
        .local wait
        jsl decompress_graphics
        sep #$20
        lda f:frame_counter
wait:   cmp f:frame_counter
        beq wait
        lda #$00
        sta HDMAEN
        rep #$20
        lda #vram_word
        sta VMADD
        lda #graphics_part_bytes
        sta DAS4
        lda #.loword(decompression_buffer)
        sta A1T4
        sep #$20
        lda #^decompression_buffer
        sta A1B4
        jsl start_dma
.endmacro

.segment "AT_C46C0B"

; sub_C46C0B: the delay. Counts caption_delay down; at 0 places the caption
; off the left edge and slides it on in the same run.
        .a16
        .i16
sub_C46C0B_TK:
        sep #$20
        dec caption_delay,x
        beq @place
        jml bare_return                 ; still waiting: nothing is drawn
@place: rep #$20
        lda #caption_sprite_word
        sta obj_sprite_params,x
        lda #caption_start_x
        sta obj_x_pixel,x
        lda #caption_y
        sta obj_y_pixel,x
        lda #.loword(bank_C4_6C33)
        sta obj_handler,x
        sep #$20
        lda #^bank_C4_6C33
        sta obj_handler+2,x
        bra bank_C4_6C33                ; @inside

; bank_C4_6C33: the slide, 16 pixels right a frame. The sign test keeps the
; negative start positions from passing the unsigned compare; at x = $0050
; the caption stops and the hold begins.
        .a8
        .i16
bank_C4_6C33:
        .assert * = $C46C33, error, "the slide's entry"
        rep #$20
        clc
        lda obj_x_pixel,x
        adc #caption_step
        sta obj_x_pixel,x
        bmi @draw
        cmp #caption_stop_x
        bcc @draw
        lda #caption_stop_x
        sta obj_x_pixel,x
        sep #$20
        lda #slide_hold
        sta caption_hold,x
        rep #$20
        lda #.loword(sub_C46C61_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C46C61_TK
        sta obj_handler+2,x
@draw:  jsl sub_C46FD8_TK
        rtl

; sub_C46C61: the hold. At its end the palette slots 1-7 are set and the
; ramp starts in the same run.
        .a16
        .i16
sub_C46C61_TK:
        .assert * = $C46C61, error, "the hold's entry"
        sep #$20
        dec caption_hold,x
        beq @ramp
        jml bank_C4_6CBB                ; still holding: draw the caption
@ramp:  jsl set_slot_palettes
        sep #$20
        lda #ramp_start
        sta caption_ramp,x
        rep #$20
        lda #.loword(bank_C4_6C8F)
        sta obj_handler,x
        sep #$20
        lda #^bank_C4_6C8F
        sta obj_handler+2,x
        bra bank_C4_6C8F                ; @inside
        .res 11                         ; bytes of the cartridge that no handler here reaches

; bank_C4_6C8F: the ramp. The value rises by 8 a frame and is shown through
; $0C9F and $0CA0; $E8 or more ends it at $E7 and hands the record to the
; scene set-up with its own hold.
        .a8
        .i16
bank_C4_6C8F:
        .assert * = $C46C8F, error, "the ramp's entry"
        sep #$20
        clc
        lda caption_ramp,x
        adc #ramp_step
        cmp #ramp_end
        sta caption_ramp,x
        bcc @show
        lda #ramp_end - 1
        sta caption_ramp,x
        lda #setup_hold
        sta caption_hold,x
        rep #$20
        lda #.loword(sub_C46CC0_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C46CC0_TK
        sta obj_handler+2,x
@show:  .assert * = $C46CB1, error, "the ramp's display copy"
        lda caption_ramp,x
        sta f:title_display_words
        sta f:title_display_words+1

; bank_C4_6CBB: draws the caption and returns.
        .a8
        .i16
bank_C4_6CBB:
        .assert * = $C46CBB, error, "the caption's drawing"
        jsl sub_C46FD8_TK
        rtl
        .assert * = $C46CC0, error, "the scene set-up's hold"

; sub_C46CC0: the caption's last hold; at its end the slide-out starts in
; the same run.
        .a16
        .i16
sub_C46CC0_TK:                          ; @yield_at_entry
        sep #$20
        dec caption_hold,x
        beq @out
        jml bank_C4_6CBB                ; still holding: draw the caption
@out:   .assert * = $C46CCA, error, "the hold's end"
        rep #$20
        lda #.loword(bank_C4_6CD7)
        sta obj_handler,x
        sep #$20
        lda #^bank_C4_6CD7
        sta obj_handler+2,x

; bank_C4_6CD7: the slide-out, 16 pixels right a frame. Short of $0150 the
; caption is drawn (by the cartridge's code: the drawing has no 16-bit
; routine); at $0150 the scene is set up.
        .a8
        .i16
bank_C4_6CD7:                           ; @yield_at_entry
        .assert * = $C46CD7, error, "the slide-out's entry"
        rep #$20
        clc
        lda obj_x_pixel,x
        adc #caption_step
        sta obj_x_pixel,x
        cmp #caption_out_x
        bcc bank_C4_6CBB
        .assert * = $C46CE6, error, "the scene set-up"
        lda a:current_scene
        and #$00FF
        asl a
        tax
        lda f:scene_music_table,x
        and #$00FF
        tay
        jsl play_music
        jsl set_upper_palettes
        sep #$20
        lda #^scene_graphics_list
        sta a:far_ptr_53+2
        rep #$20
        lda #.loword(scene_graphics_list)
        sta a:far_ptr_53
        send_graphics_part $6000
        send_graphics_part $6800
        send_graphics_part $7000
        send_graphics_part $7800
        jsl write_paused_text_TK
        .a16                            ; the text leaves the 16-bit accumulator
        lda #.loword(scene_play_handler)
        sta f:scene_handler_ptr
        sep #$20
        lda #^scene_play_handler
        sta f:scene_handler_ptr+2
        .assert * = $C46DF0, error, "the set-up's return"
        rtl

.segment "AT_C46FD8"

; sub_C46FD8: the caption's four pieces around (+$11, +$14): the digit of
; the level's high four bits at (x + 8, y + $10), the fixed piece at (x +
; $38, y + $10), the digit of the low four bits at (x + $68, y + $10) and
; the lower piece at (x + $38, y + $40). Each piece's script is started anew
; and its first frame drawn; the position is saved on the stack and put
; back. Returns with the 16-bit accumulator.
        .a16
        .i16
sub_C46FD8_TK:
        sep #$20
        lda #^digit_piece_scripts
        sta far_ptr_50+2
        rep #$20
        lda obj_x_pixel,x
        pha
        lda obj_y_pixel,x
        pha
        ; the high digit
        clc
        lda obj_x_pixel,x
        adc #$0008
        sta obj_x_pixel,x
        clc
        lda obj_y_pixel,x
        adc #$0010
        sta obj_y_pixel,x
        lda level_number-scene_record,x
        and #$00F0
        lsr a
        lsr a
        lsr a
        clc
        adc #.loword(digit_piece_scripts)
        sta far_ptr_50
        lda [far_ptr_50]
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation
        jsl draw_started_frame
        ; the fixed piece between the digits
        rep #$20
        clc
        lda obj_x_pixel,x
        adc #$0030
        sta obj_x_pixel,x
        lda #.loword(middle_piece_script)
        sta far_ptr_50
        sep #$20
        lda #^middle_piece_script
        sta far_ptr_50+2
        jsl start_animation
        jsl draw_started_frame
        ; the low digit
        rep #$20
        clc
        lda obj_x_pixel,x
        adc #$0030
        sta obj_x_pixel,x
        lda level_number-scene_record,x
        and #$000F
        asl a
        clc
        adc #.loword(digit_piece_scripts)
        sta far_ptr_50
        lda [far_ptr_50]
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation
        jsl draw_started_frame
        ; the lower piece
        rep #$20
        sec
        lda obj_x_pixel,x
        sbc #$0030
        sta obj_x_pixel,x
        clc
        lda obj_y_pixel,x
        adc #$0030
        sta obj_y_pixel,x
        lda #.loword(lower_piece_script)
        sta far_ptr_50
        sep #$20
        lda #^lower_piece_script
        sta far_ptr_50+2
        jsl start_animation
        jsl draw_started_frame
        rep #$20
        pla
        sta obj_y_pixel,x
        pla
        sta obj_x_pixel,x
        rtl
        .assert * <= digit_piece_scripts, error, "the drawing runs into the digit scripts"
