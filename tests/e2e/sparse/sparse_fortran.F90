! A Fortran program that calls the sparse handle interface through the
! upper-case adapters of libwox_rt.so.2 into the computing stand-in back end:
! create_csr, y = alpha*A*x + beta*y and its transposed form, set_value,
! export_csr and destroy, each product checked against the same product
! computed here from a dense copy of A.
!
! Every scalar the adapters read (INTEGERs, options, the handle, the
! descriptor, alpha and beta) ends at the end of a page followed by an
! inaccessible page, so an adapter that reads past one faults.
!
! Built as each variant of tests/e2e/README.md: every INTEGER has
! WOX_E2E_INT bytes; WOX_E2E_NAMES64 calls the _64 adapters. Options stay
! 32-bit integers in every build.
#ifdef WOX_E2E_NAMES64
#define SUFFIX "_64"
#else
#define SUFFIX ""
#endif
module sparse_interface
  use, intrinsic :: iso_c_binding
  implicit none
  integer, parameter :: ik = WOX_E2E_INT

  type, bind(C) :: matrix_descr
    integer(c_int) :: type, mode, diagonal
  end type

  integer(c_int), parameter :: index_base_one = 1, non_transpose = 10, transpose_op = 11, general = 20

  interface
    type(c_ptr) function page_end(bytes) bind(C, name='wox_e2e_page_end')
      import :: c_ptr, c_size_t
      integer(c_size_t), value :: bytes
    end function

    integer(c_int) function create_csr(A, indexing, rows, cols, rows_start, rows_end, col_indx, values) &
        bind(C, name="WOX_SPARSE_D_CREATE_CSR" // SUFFIX)
      import :: c_int, c_ptr, c_double, ik
      type(c_ptr) :: A
      integer(c_int) :: indexing
      integer(ik) :: rows, cols, rows_start(*), rows_end(*), col_indx(*)
      real(c_double) :: values(*)
    end function

    integer(c_int) function mv(operation, alpha, A, descr, x, beta, y) bind(C, name="WOX_SPARSE_D_MV" // SUFFIX)
      import :: c_int, c_ptr, c_double, matrix_descr
      integer(c_int) :: operation
      real(c_double) :: alpha, beta, x(*), y(*)
      type(c_ptr) :: A
      type(matrix_descr) :: descr
    end function

    integer(c_int) function set_value(A, row, col, value) bind(C, name="WOX_SPARSE_D_SET_VALUE" // SUFFIX)
      import :: c_int, c_ptr, c_double, ik
      type(c_ptr) :: A
      integer(ik) :: row, col
      real(c_double) :: value
    end function

    integer(c_int) function export_csr(A, indexing, rows, cols, rows_start, rows_end, col_indx, values) &
        bind(C, name="WOX_SPARSE_D_EXPORT_CSR" // SUFFIX)
      import :: c_int, c_ptr, ik
      type(c_ptr) :: A, rows_start, rows_end, col_indx, values
      integer(c_int) :: indexing
      integer(ik) :: rows, cols
    end function

    integer(c_int) function destroy(A) bind(C, name="WOX_SPARSE_DESTROY" // SUFFIX)
      import :: c_int, c_ptr
      type(c_ptr) :: A
    end function
  end interface

contains

  ! A fresh variable of each kind, ending at the end of a page.
  function guarded_integer(value) result(p)
    integer(ik), intent(in) :: value
    integer(ik), pointer :: p
    call c_f_pointer(page_end(int(storage_size(p) / 8, c_size_t)), p)
    p = value
  end function

  function guarded_option(value) result(p)
    integer(c_int), intent(in) :: value
    integer(c_int), pointer :: p
    call c_f_pointer(page_end(4_c_size_t), p)
    p = value
  end function

  function guarded_real(value) result(p)
    real(c_double), intent(in) :: value
    real(c_double), pointer :: p
    call c_f_pointer(page_end(8_c_size_t), p)
    p = value
  end function
end module

program wox_sparse_fortran
  use sparse_interface
  implicit none

  integer, parameter :: m = 4, n = 5, nnz = 9
  real(8) :: dense(m, n), x5(n), x4(m), y4(m), y5(n), want(n)
  integer(ik) :: rows_start(m) = [1, 4, 4, 7], rows_end(m) = [4, 4, 7, 10]
  integer(ik) :: col_indx(nnz) = [1, 3, 5, 1, 2, 5, 2, 4, 5]
  real(c_double) :: values(nnz) = [1.5d0, -2d0, 4d0, 3d0, 0.25d0, -1d0, 7d0, 2d0, 0.5d0]
  type(c_ptr), pointer :: A
  type(matrix_descr), pointer :: descr
  type(c_ptr) :: out_start, out_end, out_col, out_values
  integer(ik), pointer :: exported_start(:), exported_end(:), exported_col(:)
  integer(ik), pointer :: out_rows, out_cols, rows, cols, row, col
  integer(c_int), pointer :: out_indexing, option
  real(c_double), pointer :: alpha, beta, value
  real(c_double), pointer :: exported_values(:)
  integer :: failures = 0
  logical :: same

  print '(a, i0, 3a/)', 'Sparse handle interface through libwox_rt.so.2 (Fortran, ', 8 * ik, &
    '-bit integers, WOX_SPARSE_..', SUFFIX, ' adapters)'

  dense = transpose(reshape([1.5d0, 0d0, -2d0, 0d0, 4d0, &
                             0d0, 0d0, 0d0, 0d0, 0d0, &
                             3d0, 0.25d0, 0d0, 0d0, -1d0, &
                             0d0, 7d0, 0d0, 2d0, 0.5d0], [n, m]))
  x5 = [1d0, -2d0, 0.5d0, 3d0, -1d0]
  x4 = [2d0, -1d0, 0.5d0, 4d0]
  y4 = [1d0, 2d0, 3d0, 4d0]
  y5 = [-1d0, 0d0, 1d0, 2d0, 3d0]

  ! The handle and the descriptor end at page ends too.
  call c_f_pointer(page_end(8_c_size_t), A)
  A = c_null_ptr
  call c_f_pointer(page_end(12_c_size_t), descr)
  descr = matrix_descr(general, 0, 0)

  option => guarded_option(index_base_one)
  rows => guarded_integer(int(m, ik))
  cols => guarded_integer(int(n, ik))
  call check_status('create_csr', create_csr(A, option, rows, cols, rows_start, rows_end, col_indx, values))
  if (.not. c_associated(A)) then
    print '(a)', 'SOME RESULTS DIFFER: no handle'
    error stop 1
  end if

  want(:m) = 2d0 * matmul(dense, x5) - 0.5d0 * y4
  option => guarded_option(non_transpose)
  alpha => guarded_real(2d0)
  beta => guarded_real(-0.5d0)
  call check_status('mv (A)', mv(option, alpha, A, descr, x5, beta, y4))
  call check_vector('  y = 2 A x - 0.5 y', y4, want(:m))

  want = -1.5d0 * matmul(transpose(dense), x4) + 2d0 * y5
  option => guarded_option(transpose_op)
  alpha => guarded_real(-1.5d0)
  beta => guarded_real(2d0)
  call check_status('mv (A^T)', mv(option, alpha, A, descr, x4, beta, y5))
  call check_vector('  y = -1.5 A^T x + 2 y', y5, want)

  row => guarded_integer(4_ik)
  col => guarded_integer(2_ik)
  value => guarded_real(-3d0)
  call check_status('set_value (4, 2) = -3', set_value(A, row, col, value))
  dense(4, 2) = -3d0
  y4 = 0
  want(:m) = matmul(dense, x5)
  option => guarded_option(non_transpose)
  alpha => guarded_real(1d0)
  beta => guarded_real(0d0)
  call check_status('mv (A, changed)', mv(option, alpha, A, descr, x5, beta, y4))
  call check_vector('  y = A x', y4, want(:m))

  out_indexing => guarded_option(-1)
  out_rows => guarded_integer(0_ik)
  out_cols => guarded_integer(0_ik)
  call check_status('export_csr', export_csr(A, out_indexing, out_rows, out_cols, out_start, out_end, out_col, &
                                             out_values))
  same = out_indexing == index_base_one .and. out_rows == m .and. out_cols == n
  if (same) then
    call c_f_pointer(out_start, exported_start, [m])
    call c_f_pointer(out_end, exported_end, [m])
    call c_f_pointer(out_col, exported_col, [nnz])
    call c_f_pointer(out_values, exported_values, [nnz])
    values(7) = -3d0
    same = all(exported_start == rows_start) .and. all(exported_end == rows_end) .and. &
           all(exported_col == col_indx) .and. all(exported_values == values)
  end if
  print '(a, t36, a)', '  exported arrays', merge('ok    ', 'DIFFER', same)
  if (.not. same) failures = failures + 1

  call check_status('destroy', destroy(A))

  print *
  if (failures == 0) then
    print '(a)', 'all results agree with the reference answers'
  else
    print '(a)', 'SOME RESULTS DIFFER'
    error stop 1
  end if

contains

  subroutine check_status(what, status)
    character(*), intent(in) :: what
    integer(c_int), intent(in) :: status
    print '(a, t36, a, i0)', what, 'status ', status
    if (status /= 0) failures = failures + 1
  end subroutine

  subroutine check_vector(what, got, expected)
    character(*), intent(in) :: what
    real(8), intent(in) :: got(:), expected(:)
    logical :: ok
    ok = maxval(abs(got - expected)) <= 1d-12
    print '(a, t35, *(1x, f9.4))', what, got
    if (.not. ok) then
      print '(a, t35, *(1x, f9.4))', '  expected', expected
      failures = failures + 1
    end if
  end subroutine
end program
