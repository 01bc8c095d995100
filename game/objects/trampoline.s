; The object handler trampoline: every object handler and vblank job is
; entered here with its address in far_ptr_50 and the record in X. The jump
; is resolved against the handlers and jobs the game is known to store there:
; a listed target runs its routine directly (or the interpreter runs it, with
; PB set to its bank), any other address runs on the interpreter.

.p816
.smart +
.include "wram.inc"

.segment "AT_C4044F"

        .a16
        .i16
; @jump listed gameover_related_handler_TK bank_C4_0592 hud_related_handler_TK bank_C4_06BC
; @jump listed init_player_handler_TK sub_C4633F_TK sub_C46359_TK sub_C46872_TK bank_C4_6937
; @jump listed sub_C46C0B_TK bank_C4_6C33 sub_C46C61_TK bank_C4_6C8F sub_C46CC0_TK bank_C4_6CD7
; @jump listed sub_C472EF_TK small_object_nop_handler_TK
; @jump listed sub_C5421B_TK bank_C5_4268 bank_C5_4295 sub_C54307_TK sub_C54323_TK bank_C5_438C
; @jump listed bank_C5_43BA sub_C543CA_TK sub_C543E6_TK sub_C54CA2_TK bank_C5_4CD4 sub_C54D0E_TK
; @jump listed bank_C5_4D40 sub_C54D7A_TK bank_C5_4DAC title_text_object_TK bank_C5_4E31
; @jump listed bank_C5_4E45 title_selection_cursor_TK bank_C5_4EDC bank_C5_4F01 bank_C5_4F22
; @jump listed bank_C5_4FBD tile_animator_TK dma_animated_tile_TK sub_C57409_TK bank_C5_7444
; @jump listed bank_C5_7621 bank_C5_767D sub_C57B47_TK bank_C5_7C06 bank_C5_7C9C
; @jump listed handle_pause_TK transfer_palettes_TK bank_C6_60B1 bank_C6_60F0
call_far_function_at_0050_TK:
        jml [far_ptr_50]
