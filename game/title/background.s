; The title screen's background object: the display cells and the fixed
; colour, the appear wait, the slide-in of the two slide positions, the
; title palettes, the two raster jobs that move the raster interrupt, the
; settle timer, and the Start skip once the menu has been seen.
;
; The object's handler runs once a frame (object loop, through the
; trampoline) with X = its record and 16-bit registers; it moves the object
; on by storing the next handler: the low word with a 16-bit store, then the
; bank byte with an 8-bit one.

.p816
.smart +
.include "wram.inc"

COLDATA              = $2132            ; fixed colour
HTIMEL               = $4207            ; low byte of the IRQ dot
VTIMEL               = $4209            ; low byte of the IRQ line

raster_routine_a     = $C543BB          ; raster IRQ routines (cartridge code,
raster_routine_b     = $C53A06          ; run interpreted by the IRQ code)

appear_wait_frames   = $0100
settle_frames        = $0028
slide_step           = $0010
slide_end            = $0415            ; slide_pos_a at or past it: slid in

.segment "AT_C5421B"

title_bg_code:                          ; $C5:421B, for the gaps below

; sub_C5421B: first run. Display cells, fixed colour black, slide
; positions, the appear timer; then the first appear-wait step.
        .a16
        .i16
sub_C5421B_TK:
        sep #$20
        lda #$13
        sta title_layer_settings
        lda #$03
        sta title_layer_settings+1
        lda #$02
        sta title_layer_settings+2
        lda #$10
        sta title_layer_settings+3
        lda #$E0                        ; all three colour planes, intensity 0
        sta COLDATA
        rep #$20
        lda #$0300
        sta title_slide_pos_a
        lda #$0100
        sta title_slide_pos_b
        lda #$03F8
        sta title_display_words
        lda #$0000
        sta title_display_words+2
        lda #$011F
        sta title_display_words+4
        lda #appear_wait_frames
        sta title_bg_timer,x
        lda #.loword(bank_C5_4268)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4268
        sta obj_handler+2,x
        rep #$20                        ; on with the appear wait, this run

; bank_C5_4268: the appear wait. While the timer runs, the Start skip test;
; when it ends (256th run, the first one counted), the slide-in is next and
; raster job A is queued.
        .a16
        .i16
bank_C5_4268:
        dec title_bg_timer,x
        bne bank_C5_42E8
        lda #.loword(bank_C5_4295)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4295
        sta obj_handler+2,x
        rep #$20
        lda #.loword(sub_C543CA_TK)
        sta far_ptr_50
        sep #$20
        lda #^sub_C543CA_TK
        sta far_ptr_50+2
        phx
        phy
        jsl schedule_vblank_function_TK ; @mx M0X0
        ply
        plx
        rtl

        .res $C54295 - $C5421B - (* - title_bg_code)

; bank_C5_4295: one slide step, position b up and a down the screen by 16.
; The 18th step ($0420) requests palette $2E into slots 1, 4 and 5 and $0E
; into slots 8 and 9 at once, and the finish is next. Every run ends with
; the Start skip test.
        .a16
        .i16
bank_C5_4295:
        rep #$20
        sec
        lda title_slide_pos_b
        sbc #slide_step
        sta title_slide_pos_b
        clc
        lda title_slide_pos_a
        adc #slide_step
        sta title_slide_pos_a
        cmp #slide_end
        bcc bank_C5_42E8
        sep #$20
        ldy #$0000                      ; at once
        lda #$2E
        sta arg_words
        lda #$01
        jsl set_palette_TK              ; @mx M1X0
        lda #$04
        jsl set_palette_TK              ; @mx M1X0
        lda #$05
        jsl set_palette_TK              ; @mx M1X0
        lda #$0E
        sta arg_words
        lda #$08
        jsl set_palette_TK              ; @mx M1X0
        lda #$09
        jsl set_palette_TK              ; @mx M1X0
        rep #$20
        lda #.loword(sub_C54307_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C54307_TK
        sta obj_handler+2,x

; bank_C5_42E8: the Start skip. Once the menu has been seen, a Start newly
; pressed by any player makes the finish the next handler.
        .a16
        .i16
bank_C5_42E8:
        sep #$20
        lda title_seen_flag
        beq @done
        jsl any_player_button_pressed_high_TK
        sep #$20
        and #$10                        ; Start
        beq @done
        rep #$20
        lda #.loword(sub_C54307_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C54307_TK
        sta obj_handler+2,x
@done:  rtl

.segment "AT_C54307"

; sub_C54307: the finish: both slide positions 0.
        .a16
        .i16
sub_C54307_TK:
        rep #$20
        lda #$0000
        sta title_slide_pos_b
        sta title_slide_pos_a
        lda #.loword(sub_C54323_TK)
        sta obj_handler,x
        sep #$20
        lda #^sub_C54323_TK
        sta obj_handler+2,x
        rtl

.segment "AT_C54323"

title_palettes_code:                    ; $C5:4323, for the gap below

; sub_C54323: the title palettes ($72, $67, $68, $6B, $6C into slots 1, 4,
; 5, 8 and 9 at once, $3F into slot 12 in steps of 5), raster job B, the
; settle timer; then the first settle step.
        .a16
        .i16
sub_C54323_TK:
        sep #$20
        ldy #$0000                      ; at once
        lda #$72
        sta arg_words
        lda #$01
        jsl set_palette_TK              ; @mx M1X0
        lda #$67
        sta arg_words
        lda #$04
        jsl set_palette_TK              ; @mx M1X0
        lda #$68
        sta arg_words
        lda #$05
        jsl set_palette_TK              ; @mx M1X0
        lda #$6B
        sta arg_words
        lda #$08
        jsl set_palette_TK              ; @mx M1X0
        lda #$6C
        sta arg_words
        lda #$09
        jsl set_palette_TK              ; @mx M1X0
        ldy #$0005
        lda #$3F
        sta arg_words
        lda #$0C
        jsl set_palette_TK              ; @mx M1X0
        rep #$20
        lda #.loword(sub_C543E6_TK)
        sta far_ptr_50
        sep #$20
        lda #^sub_C543E6_TK
        sta far_ptr_50+2
        jsl schedule_vblank_function_TK ; @mx M0X0
        rep #$20
        lda #settle_frames
        sta title_bg_timer,x
        lda #.loword(bank_C5_438C)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_438C
        sta obj_handler+2,x
        rep #$20                        ; on with the settle timer, this run

; bank_C5_438C: the settle timer. When it ends (40th run, the one of
; $C5:4323 counted), the final display settings and black again; then the
; object idles.
        .a16
        .i16
bank_C5_438C:
        dec title_bg_timer,x
        bne bank_C5_43BA
        sep #$20
        lda #$17
        sta title_layer_settings
        sta title_layer_settings+1
        lda #$00
        sta title_layer_settings+2
        sta title_layer_settings+3
        lda #$E0
        sta COLDATA
        rep #$20
        lda #.loword(bank_C5_43BA)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_43BA
        sta obj_handler+2,x
        rtl

        .res $C543BA - $C54323 - (* - title_palettes_code)

; bank_C5_43BA: the last handler; the object does nothing for the rest of
; the title screen.
        .a16
        .i16
bank_C5_43BA:
        rtl

.segment "AT_C543CA"

; sub_C543CA: raster job A (a vblank job): the raster IRQ at line $44, dot
; $70 (low bytes only), running raster routine A.
        .a16
        .i16
sub_C543CA_TK:
        sep #$20
        lda #$44
        sta VTIMEL
        lda #$70
        sta HTIMEL
        rep #$20
        lda #.loword(raster_routine_a)
        sta a:irq_handler_ptr
        sep #$20
        lda #^raster_routine_a
        sta a:irq_handler_ptr+2
        rtl

; sub_C543E6: raster job B: line $20, dot $B8, raster routine B.
        .a16
        .i16
sub_C543E6_TK:
        sep #$20
        lda #$20
        sta VTIMEL
        lda #$B8
        sta HTIMEL
        rep #$20
        lda #.loword(raster_routine_b)
        sta a:irq_handler_ptr
        sep #$20
        lda #^raster_routine_b
        sta a:irq_handler_ptr+2
        rtl
